#include "common/platform/address_space.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "common/platform/allocator.h"
#include "common/platform/fd_gate.h"

namespace platform {

std::optional<AddressSpace> address_space() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
#ifdef __linux__
  // The first field of statm: the pages mapped, which is what the limit counts. Opened through
  // the descriptor gate: threads that share the last free descriptors through it (a walk's,
  // while another session starts its threads) must not find one taken by this read.
  const Fd fd = open_gated([] { return ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC); });
  if (!fd) return std::nullopt;
  char text[128];
  const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const std::uint64_t pages = std::strtoull(text, nullptr, 10);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages == 0 || page <= 0) return std::nullopt;
  return AddressSpace{static_cast<std::uint64_t>(limit.rlim_cur),
                      pages * static_cast<std::uint64_t>(page)};
#else
  return std::nullopt;  // macOS does not enforce the limit
#endif
}

void lean_threads_under_limit(std::size_t stack_bytes, std::size_t block_bytes) {
#ifdef __linux__
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  share_one_arena();
  map_large_blocks_apart(block_bytes);
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) return;
  std::size_t size = 0;
  if (::pthread_attr_getstacksize(&attr, &size) == 0 && stack_bytes < size &&
      ::pthread_attr_setstacksize(&attr, stack_bytes) == 0) {
    ::pthread_setattr_default_np(&attr);
  }
  ::pthread_attr_destroy(&attr);
#else
  (void)stack_bytes;    // the limit is not enforced
#endif
}

std::size_t thread_footprint() {
  std::size_t size = 0;
  pthread_attr_t attr;
#ifdef __linux__
  // The defaults that new threads get (on Linux, from the stack limit of `ulimit -s`).
  const int got = ::pthread_getattr_default_np(&attr);
#else
  const int got = ::pthread_attr_init(&attr);
#endif
  if (got == 0) {
    ::pthread_attr_getstacksize(&attr, &size);
    ::pthread_attr_destroy(&attr);
  }
  // Its guard page too.
  size += static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#if defined(__GLIBC__) && defined(__LP64__)
  // glibc gives threads arenas of their own (up to eight per CPU), each reserving 64 MiB of
  // address space when the thread first allocates, unless the program has them share one.
  if (!threads_share_one_arena()) size += std::size_t{64} << 20;
#endif
  return size;
}

}  // namespace platform
