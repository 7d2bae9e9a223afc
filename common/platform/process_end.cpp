#include "common/platform/process_end.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "common/locks/mutex.h"
#include "common/platform/fd_writer.h"

namespace platform {
namespace {

struct LackOfMemoryEnd {
  std::string report;
  std::function<void()> quiet;
};

// Set once and never freed: a thread may be reading it when the process ends.
std::atomic<const LackOfMemoryEnd*> lack_of_memory_end{nullptr};
std::terminate_handler previous_handler = nullptr;
// The thread that is ending the process: a failure inside its own last words ends it at once.
thread_local bool ending = false;

// Held by the thread that ends the process, and never let go: the process ends while it is held.
locks::Mutex ending_gate;

// Makes this thread the one that ends the process, once any other that got there first has
// ended it (which it does without returning).
void begin_ending() ACQUIRE(ending_gate) {
  ending_gate.lock();
  ending = true;
}

bool lacks_memory() {
  // Without an exception, `throw;` would call std::terminate again.
  if (!std::current_exception()) return false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// std::terminate, which an exception that leaves a thread (or a noexcept function) calls before
// anything is unwound. Nothing here allocates.
[[noreturn]] void on_terminate() {
  if (ending) std::_Exit(1);
  const LackOfMemoryEnd* end = lack_of_memory_end.load();
  if (end != nullptr && lacks_memory()) {
    begin_ending();
    if (end->quiet) end->quiet();
    (void)write_all(2, end->report);
    std::_Exit(1);
  }
  if (previous_handler != nullptr) previous_handler();
  std::abort();
}

}  // namespace

void end_process(int status, const std::function<void()>& last_words) {
  begin_ending();
  if (last_words) {
    try {
      last_words();
    } catch (...) {  // a report that cannot be made does not change how the process ends
    }
  }
  std::_Exit(status);
}

void end_on_lack_of_memory(std::string report, std::function<void()> quiet) {
  const LackOfMemoryEnd* end = new LackOfMemoryEnd{std::move(report), std::move(quiet)};
  if (lack_of_memory_end.exchange(end) == nullptr)
    previous_handler = std::set_terminate(on_terminate);
}

}  // namespace platform
