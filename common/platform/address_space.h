// The address space that a process may still take under its limit (`ulimit -v`), and what a new
// thread takes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

struct AddressSpace {
  std::uint64_t limit = 0;  // bytes the process may have mapped in all
  std::uint64_t used = 0;   // bytes it has mapped now
};

// The process's limit of address space and its use now; nothing when it has no limit, or where
// the platform does not tell the use. Reading the use takes a descriptor through the descriptor
// gate (fd_gate.h): with none free it waits for one that another thread holds, and tells nothing
// when none can be had.
std::optional<AddressSpace> address_space();

// The address space that one more thread may take: its stack with the platform's defaults, and
// the arena that the allocator may reserve for the thread's own allocations.
std::size_t thread_footprint();

// Under a limit of address space, has the threads started from now on leave little of it taken
// once they have ended (call it before any thread starts), so that work that fits under the limit
// with one thread fits with several once they have gone:
// - they allocate from the main thread's arena, where glibc would give each an arena of its own
//   that reserves 64 MiB and keeps it after the thread has ended;
// - their stacks are `stack_bytes` long (never longer than the default), where glibc keeps the
//   stacks of ended threads mapped for later ones;
// - blocks of `block_bytes` or more are mapped apart (allocator.h): what a thread keeps for
//   itself while it runs leaves no room behind in the shared heap, held there by what others
//   allocated above it meanwhile.
// Without a limit nothing changes.
void lean_threads_under_limit(std::size_t stack_bytes, std::size_t block_bytes);

}  // namespace platform
