/*
 * Counts the CPUs the affinity mask allows on Linux, else the hardware threads, with 1 as the
 * floor.
 */
#include "common/platform/cpu_count.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace platform {

std::size_t cpu_count() {
  std::size_t n = 0;
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<std::size_t>(CPU_COUNT(&set));
#endif
  if (n == 0) n = std::thread::hardware_concurrency();
  // hardware_concurrency may itself return 0.
  return n == 0 ? 1 : n;
}

}  // namespace platform
