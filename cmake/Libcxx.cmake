# ZORVEL_LIBCXX: build with clang against libc++, the standard library of the target platform
# (libstdc++, which every other build here uses, accepts calls that libc++ lacks).
# Debian's C++ libraries are built against libstdc++, so GoogleTest is built here from its
# packaged sources, and what needs simdjson is compiled but not linked (COMPILE_ONLY of
# zorvel_program and zorvel_tests). The C libraries (utf8proc, ICU's C interface) link as usual.
option(ZORVEL_LIBCXX "Build with clang against libc++" OFF)
if(ZORVEL_LIBCXX)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZORVEL_LIBCXX needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-stdlib=libc++)
  add_link_options(-stdlib=libc++)
endif()

# GoogleTest built from Debian's sources (package googletest); they define the usual GTest::
# target names.
macro(zorvel_gtest_from_source)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()
