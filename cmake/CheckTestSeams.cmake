# A component's test seam (`name_for_tests.h`, beside the component) reaches into it for tests
# only: production code includes none, apart from the component's own source (`name.cpp`), which
# defines what the seam declares; tests and the test support of `common/testing/` may.
# Run as a test: cmake -DROOT=<source folder> -P CheckTestSeams.cmake
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${ROOT}/common/*.h" "${ROOT}/common/*.cpp"
  "${ROOT}/cli/src/*.h" "${ROOT}/cli/src/*.cpp"
  "${ROOT}/path-search/src/*.h" "${ROOT}/path-search/src/*.cpp"
  "${ROOT}/external-sessions/src/*.h" "${ROOT}/external-sessions/src/*.cpp")
set(wrong "")
set(seams 0)
foreach(source IN LISTS sources)
  if(source MATCHES "/(tests|testing)/")
    continue()
  endif()
  file(STRINGS "${source}" includes REGEX "^#include \"[^\"]*_for_tests\\.h\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]*)_for_tests\\.h\".*" "\\1" component "${line}")
    get_filename_component(own "${source}" NAME_WE)
    get_filename_component(seam "${component}" NAME)
    get_filename_component(ext "${source}" LAST_EXT)
    if(own STREQUAL seam AND ext STREQUAL ".cpp")
      math(EXPR seams "${seams} + 1")
    else()
      string(APPEND wrong "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "production code includes a test seam:${wrong}")
endif()
message(STATUS "${seams} test seams, each included only by its component's own source")
