// The number of CPUs the process may run on.
#pragma once

#include <cstddef>

namespace platform {

// The CPUs in the process's affinity mask (what taskset or a container allows), so a program
// started on one CPU runs one worker. Where the platform has no affinity mask, the number of
// hardware threads; never less than 1.
std::size_t cpu_count();

}  // namespace platform
