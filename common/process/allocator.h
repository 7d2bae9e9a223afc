// How the threads of a program share the memory allocator.
#pragma once

namespace process {

// Makes the threads started from now on allocate from the arena the process started with. glibc
// gives each thread an arena of its own, and what a thread frees serves only that thread: memory
// that several threads take by turns (never at once) would stay resident once per thread. Other
// allocators return large blocks as they are freed; there this does nothing.
void share_one_allocator_arena();

}  // namespace process
