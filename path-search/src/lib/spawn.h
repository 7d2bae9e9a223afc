// Thread creation for the engine. A thread that cannot be created is not an error the caller
// could handle: the process ends with a report on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace pathsearch {

template <class F>
std::thread spawn_thread(F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace pathsearch
