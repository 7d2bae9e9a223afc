// Where the memory allocator keeps large blocks.
#pragma once

#include <cstddef>

namespace platform {

// Gives every block of `bytes` or more a mapping of its own, unmapped as soon as it is freed, and
// keeps little freed memory at the top of each thread's arena. glibc otherwise raises that size as
// large blocks are freed (up to 32 MiB) and keeps what a thread frees in that thread's own arena:
// memory that several threads take by turns, never at once, would stay resident once per thread.
// Other allocators return large blocks by themselves; there this does nothing.
void map_large_blocks_apart(std::size_t bytes);

}  // namespace platform
