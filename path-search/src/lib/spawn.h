// Thread creation for the engine. A thread that cannot be created (the system is at its limit of
// processes or of memory) ends nothing: the caller goes on with the threads it has, and does the
// work itself when it has none. So every place that starts threads also knows how to do without.
#pragma once

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

namespace pathsearch {

// How many more threads try_spawn may create before it fails as a system at its limit would;
// negative means no limit of its own. Tests set it to reach the paths taken without threads.
inline std::atomic<long>& spawn_allowance() {
  static std::atomic<long> allowance{-1};
  return allowance;
}

// Starts a thread that runs a copy of `body`, or returns nothing when no thread can be created.
// `body` itself stays with the caller, who can then run it on its own thread.
template <class F>
std::optional<std::thread> try_spawn(const F& body) {
  std::atomic<long>& allowance = spawn_allowance();
  for (long left = allowance.load(); left >= 0;) {
    if (left == 0) return std::nullopt;
    if (allowance.compare_exchange_weak(left, left - 1)) break;
  }
  try {
    return std::thread(body);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace pathsearch
