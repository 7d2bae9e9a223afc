#include "common/platform/allocator.h"

#include <climits>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/sysinfo.h>
#endif

namespace platform {

void map_large_blocks_apart(std::size_t bytes) {
#ifdef __GLIBC__
  const int size = bytes > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(bytes);
  ::mallopt(M_MMAP_THRESHOLD, size);
  // Twice the mapping size, the ratio glibc keeps when it adjusts the two itself.
  ::mallopt(M_TRIM_THRESHOLD, 2 * size);
#else
  (void)bytes;
#endif
}

void settle_arena_count() {
#ifdef __GLIBC__
  // glibc's own limit once it has counted: eight arenas per CPU on 64-bit systems (two on 32-bit),
  // counting two CPUs when the count fails.
  const int cpus = ::get_nprocs();
  constexpr int kPerCpu = sizeof(long) > 4 ? 8 : 2;
  ::mallopt(M_ARENA_MAX, kPerCpu * (cpus >= 1 ? cpus : 2));
#endif
}

}  // namespace platform
