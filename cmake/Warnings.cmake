# Project-wide warnings; CI turns them into errors (ZORVEL_WERROR, on in every preset).
option(ZORVEL_WERROR "Treat warnings as errors" OFF)
add_library(zorvel_warnings INTERFACE)
target_compile_options(zorvel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
# GCC 12 reports these from inside libstdc++ at -O3 on correct code; they are not worth the noise.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(zorvel_warnings INTERFACE -Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overflow)
endif()
# Clang checks the lock annotations (common/locks/thread_annotations.h): a guarded member touched
# without its lock is an error in every build, whatever ZORVEL_WERROR says.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(zorvel_warnings INTERFACE -Wthread-safety -Werror=thread-safety)
endif()
if(ZORVEL_WERROR)
  target_compile_options(zorvel_warnings INTERFACE -Werror)
endif()
