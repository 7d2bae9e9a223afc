// UNDER_SANITIZER is defined in the builds with ASan or TSan. Both reserve terabytes of address
// space, so tests that set a limit of address space run only in the builds without them (the
// libc++ build that scripts/test runs, the dev and release builds).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
