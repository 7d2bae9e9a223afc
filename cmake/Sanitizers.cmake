# ZORVEL_SANITIZE: "" (none), "address" (ASan + UBSan) or "thread" (TSan).
set(ZORVEL_SANITIZE "" CACHE STRING "Sanitizer set: address or thread")
if(ZORVEL_SANITIZE STREQUAL "address")
  # Without the vptr check: on a miss of its type cache (every shared_ptr release and virtual call
  # passes it) it probes memory through a pipe, so with no descriptor free, as the tests of
  # programs short of descriptors leave them, it reports sound code as an error.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZORVEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "unknown ZORVEL_SANITIZE value: ${ZORVEL_SANITIZE}")
endif()
