#include "common/platform/allocator.h"

#include <climits>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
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

}  // namespace platform
