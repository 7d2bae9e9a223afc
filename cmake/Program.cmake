# zorvel_program(NAME <exe> CORE <lib> DIR <src dir> [LIBS ...])
# Every source in DIR but main.cpp goes into the static library CORE, so tests can link the
# program's pieces; main.cpp alone makes the executable.
function(zorvel_program)
  cmake_parse_arguments(P "" "NAME;CORE;DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${P_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  # An empty unit keeps the library valid while the program is still only main.cpp.
  set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${P_CORE}_empty.cpp)
  if(NOT EXISTS ${_empty})
    file(WRITE ${_empty} "// generated\n")
  endif()
  add_library(${P_CORE} STATIC ${_srcs} ${_empty})
  target_include_directories(${P_CORE} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${P_CORE} PUBLIC ${P_LIBS} PRIVATE zorvel_warnings)
  add_executable(${P_NAME} ${P_DIR}/main.cpp)
  target_link_libraries(${P_NAME} PRIVATE ${P_CORE} zorvel_warnings)
endfunction()

# zorvel_tests(NAME <exe> DIR <tests dir> LIBS ... [PROGRAMS exe ...])
# One GoogleTest executable per subsystem. Each program named in PROGRAMS is handed to the tests
# as a macro: zorvel -> ZORVEL_BIN_ZORVEL, path-search helper -> ZORVEL_BIN_..., built first.
function(zorvel_tests)
  cmake_parse_arguments(T "" "NAME;DIR" "LIBS;PROGRAMS" ${ARGN})
  if(NOT ZORVEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${T_NAME} ${_srcs})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
    Threads::Threads zorvel_warnings)
  target_compile_definitions(${T_NAME} PRIVATE
    ZORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZORVEL_CONFORMANCE_DIR="${PROJECT_SOURCE_DIR}/conformance")
  foreach(_p ${T_PROGRAMS})
    string(TOUPPER "${_p}" _m)
    string(REGEX REPLACE "[^A-Z0-9]" "_" _m "${_m}")
    target_compile_definitions(${T_NAME} PRIVATE ZORVEL_BIN_${_m}="$<TARGET_FILE:${_p}>")
    add_dependencies(${T_NAME} ${_p})
  endforeach()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
