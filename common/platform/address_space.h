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

}  // namespace platform
