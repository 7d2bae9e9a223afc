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

// Settles now how many arenas the allocator may create, at the number it would choose itself
// (eight per CPU). glibc counts the CPUs by opening a file under /sys (or /proc) the first time a
// thread wants an arena beyond the first eight: a descriptor taken from the process at a moment
// nobody chooses, outside every count the program keeps. Where the program's threads share the
// last free descriptors (the descriptor gate), that open can take the one another thread was
// about to use, and its open fails as if the process had none. Elsewhere this does nothing.
void settle_arena_count();

// Has glibc take now the one look it otherwise takes, from whichever thread's arena first shrinks
// its heap, at /proc/sys/vm/overcommit_memory: a descriptor opened, as above, outside every count
// the program keeps. A thread of its own grows its heap and frees it again; its arena and stack
// then go to the next thread started, so this costs nothing where a thread follows. The thread
// creator (spawn.h) does it once, before the program's first thread. Elsewhere, or when no thread
// can be started, this does nothing.
void settle_heap_shrinking();

// Has every thread allocate from the arena of the main thread from now on (call it before any
// thread starts), where glibc would give each thread an arena of its own (address_space.h). With
// another allocator this does nothing.
void share_one_arena();

// Whether threads allocate from one shared arena (share_one_arena).
bool threads_share_one_arena();

}  // namespace platform
