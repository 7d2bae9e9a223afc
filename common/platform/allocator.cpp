#include "common/platform/allocator.h"

#include <climits>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <new>
#include <system_error>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/sysinfo.h>
#endif

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> one_arena{false};

}  // namespace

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

void settle_heap_shrinking() {
#ifdef __GLIBC__
  // Far more than glibc keeps at the top of a heap (128 KiB unless changed, 2 MiB after
  // map_large_blocks_apart(1 MiB)), in blocks that always come from the heap, never from mappings
  // of their own (below 128 KiB). Freed from the bottom up, they join one another as free space
  // below the top; the last joins them all to it, and the heap shrinks once. (Freed from the top
  // down, each would shrink the heap by itself: a system call for every block.) On a thread of
  // its own: the heap of the program's first thread shrinks otherwise, without that look.
  constexpr std::size_t kBlock = std::size_t{96} << 10;
  constexpr std::size_t kBlocks = 86;  // about 8 MiB
  try {
    std::thread([] {
      void* volatile blocks[kBlocks];
      std::size_t n = 0;
      for (; n < kBlocks; ++n) {
        blocks[n] = std::malloc(kBlock);
        if (blocks[n] == nullptr) break;
      }
      for (std::size_t i = 0; i < n; ++i) std::free(blocks[i]);
    }).join();
  } catch (const std::system_error&) {  // no thread to be had: none to shrink a heap either
  } catch (const std::bad_alloc&) {
  }
#endif
}

void share_one_arena() {
#ifdef __GLIBC__
  if (::mallopt(M_ARENA_MAX, 1) == 1) one_arena.store(true);
#endif
}

bool threads_share_one_arena() {
  return one_arena.load();
}

}  // namespace platform
