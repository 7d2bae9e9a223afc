# zorvel_program(NAME <exe> CORE <lib> DIR <src dir> [LIBS ...] [COMPILE_ONLY])
# Every source in DIR but main.cpp goes into the static library CORE, so tests can link the
# program's pieces; main.cpp alone makes the executable, which `cmake --install` puts in bin/.
# COMPILE_ONLY: main.cpp is compiled into an object library <exe>_objects instead, for builds that
# cannot link one of the LIBS.
# The sources see the project version as the string literal ZORVEL_VERSION, so it is written
# once, in the top CMakeLists.txt.
function(zorvel_program)
  cmake_parse_arguments(P "COMPILE_ONLY" "NAME;CORE;DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${P_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(${P_CORE} STATIC ${_srcs})
  target_include_directories(${P_CORE} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${P_CORE} PUBLIC ZORVEL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${P_CORE} PUBLIC ${P_LIBS} PRIVATE zorvel_warnings)
  if(P_COMPILE_ONLY)
    add_library(${P_NAME}_objects OBJECT ${P_DIR}/main.cpp)
    target_link_libraries(${P_NAME}_objects PRIVATE ${P_CORE} zorvel_warnings)
    return()
  endif()
  add_executable(${P_NAME} ${P_DIR}/main.cpp)
  target_link_libraries(${P_NAME} PRIVATE ${P_CORE} zorvel_warnings)
  install(TARGETS ${P_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# One GoogleTest executable: every test it holds becomes a ctest test carrying LABELS. With
# compile_only, the sources are compiled into an object library <name>_objects and nothing runs.
function(_zorvel_test_executable name srcs libs programs labels compile_only)
  if(compile_only)
    set(name ${name}_objects)
    add_library(${name} OBJECT ${srcs})
  else()
    add_executable(${name} ${srcs})
  endif()
  target_link_libraries(${name} PRIVATE ${libs} ztesting GTest::gtest GTest::gtest_main
    GTest::gmock Threads::Threads zorvel_warnings)
  target_compile_definitions(${name} PRIVATE
    ZORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZORVEL_CONFORMANCE_DIR="${PROJECT_SOURCE_DIR}/conformance")
  foreach(_p ${programs})
    string(TOUPPER "${_p}" _m)
    string(REGEX REPLACE "[^A-Z0-9]" "_" _m "${_m}")
    if(compile_only)
      target_compile_definitions(${name} PRIVATE ZORVEL_BIN_${_m}="${_p}")
    else()
      target_compile_definitions(${name} PRIVATE ZORVEL_BIN_${_m}="$<TARGET_FILE:${_p}>")
      add_dependencies(${name} ${_p})
    endif()
  endforeach()
  if(compile_only)
    return()
  endif()
  set(_properties TIMEOUT 300)
  if(labels)
    list(APPEND _properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_properties})
endfunction()

# zorvel_tests(NAME <exe> DIR <tests dir> LIBS ... [PROGRAMS exe ...] [CONCURRENCY file ...]
#              [MEMORY file ...] [SLOW_TIMEOUT seconds] [COMPILE_ONLY])
# The GoogleTest executables of one subsystem, from the *.cpp files in DIR. Each program named in
# PROGRAMS is handed to the tests as a macro: zorvel -> ZORVEL_BIN_ZORVEL, path-search helper ->
# ZORVEL_BIN_..., built first.
# - CONCURRENCY: files of DIR (names relative to it) whose tests run threads against each other.
#   They make a second executable, <exe>_concurrency, whose tests carry the ctest label
#   "concurrency"; the thread sanitizer run takes the tests with that label.
# - MEMORY: files of DIR whose tests run the programs under an address-space limit. They make
#   <exe>_memory, whose tests carry the label "memory": the sanitizers reserve more address space
#   than any such limit, so these tests skip in the sanitized builds, and scripts/test runs the
#   label again in the release build.
# - SLOW_TIMEOUT: the disabled tests of the suites named *Slow* (soak and fault runs too heavy for
#   every run) run as one more test per executable, <exe>_slow, labelled "slow", with this limit.
# - COMPILE_ONLY: the sources are only compiled (object libraries), for builds that cannot link
#   one of the LIBS.
function(zorvel_tests)
  cmake_parse_arguments(T "COMPILE_ONLY" "NAME;DIR;SLOW_TIMEOUT"
    "LIBS;PROGRAMS;CONCURRENCY;MEMORY" ${ARGN})
  if(NOT ZORVEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  # _CONCURRENCY and _MEMORY: the full paths of the files so named, taken out of _srcs.
  foreach(_list CONCURRENCY MEMORY)
    set(_${_list})
    foreach(_file ${T_${_list}})
      if(NOT EXISTS ${T_DIR}/${_file})
        message(FATAL_ERROR "zorvel_tests(${T_NAME}): no test file ${T_DIR}/${_file}")
      endif()
      list(APPEND _${_list} ${T_DIR}/${_file})
    endforeach()
    list(REMOVE_ITEM _srcs ${_${_list}})
  endforeach()
  if(_srcs)
    _zorvel_test_executable(${T_NAME} "${_srcs}" "${T_LIBS}" "${T_PROGRAMS}" "" "${T_COMPILE_ONLY}")
    if(NOT T_COMPILE_ONLY)
      _zorvel_slow_tests(${T_NAME} "${_srcs}" "${T_SLOW_TIMEOUT}")
    endif()
  endif()
  if(_CONCURRENCY)
    _zorvel_test_executable(${T_NAME}_concurrency "${_CONCURRENCY}" "${T_LIBS}" "${T_PROGRAMS}"
      concurrency "${T_COMPILE_ONLY}")
    if(NOT T_COMPILE_ONLY)
      _zorvel_slow_tests(${T_NAME}_concurrency "${_CONCURRENCY}" "${T_SLOW_TIMEOUT}")
    endif()
  endif()
  if(_MEMORY)
    _zorvel_test_executable(${T_NAME}_memory "${_MEMORY}" "${T_LIBS}" "${T_PROGRAMS}" memory
      "${T_COMPILE_ONLY}")
  endif()
endfunction()

# The test <exe>_slow, when a source of <exe> declares a disabled test of a *Slow suite: a slow
# run without such a test would pass on nothing.
function(_zorvel_slow_tests exe srcs timeout)
  set(_found)
  foreach(_src ${srcs})
    file(STRINGS ${_src} _lines REGEX "^TEST(_F)?\\([A-Za-z0-9_]*Slow, *DISABLED_")
    list(APPEND _found ${_lines})
  endforeach()
  if(NOT _found)
    return()
  endif()
  if(NOT timeout)
    message(FATAL_ERROR "${exe}: slow tests need SLOW_TIMEOUT")
  endif()
  add_test(NAME ${exe}_slow COMMAND ${exe} --gtest_also_run_disabled_tests
    --gtest_filter=*Slow*.DISABLED_*)
  set_tests_properties(${exe}_slow PROPERTIES LABELS slow TIMEOUT ${timeout})
endfunction()
