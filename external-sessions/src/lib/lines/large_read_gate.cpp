/*
 * A process-wide gate admits one LargeReadPermit holder at a time: take() waits in enter() until
 * no one holds it, and release() calls leave(), which wakes one waiter. The held_ flag makes take
 * and release no-ops when repeated, and a move hands the hold over without touching the gate.
 */
#include "external-sessions/src/lib/lines/large_read_gate.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "common/locks/mutex.h"
#include "external-sessions/src/lib/lines/large_read_gate_for_tests.h"

namespace sessions {
namespace {

class LargeReadGate {
 public:
  // Waits until no other holds the permit, and takes it.
  void enter() EXCLUDES(mutex_) {
    locks::MutexLock lock(mutex_);
    ++counts_.waiting;
    // The predicate also covers spurious wakeups, so holders_ stays at most 1.
    lock.wait(changed_, [this]() REQUIRES(mutex_) { return holders_ == 0; });
    --counts_.waiting;
    ++holders_;
    ++counts_.taken;
    counts_.peak_holders = std::max(counts_.peak_holders, holders_);
  }

  void leave() EXCLUDES(mutex_) {
    {
      locks::MutexLock lock(mutex_);
      --holders_;
    }
    // One waiter suffices, since only one may enter.
    changed_.notify_one();
  }

  large_read_gate_for_tests::Counts counts() const EXCLUDES(mutex_) {
    locks::MutexLock lock(mutex_);
    return counts_;
  }

 private:
  mutable locks::Mutex mutex_;
  std::condition_variable changed_;
  std::size_t holders_ GUARDED_BY(mutex_) = 0;
  large_read_gate_for_tests::Counts counts_ GUARDED_BY(mutex_);
};

// The gate of every large read in the process.
LargeReadGate& large_read_gate() {
  // Built on first use; C++ makes this initialization thread-safe.
  static LargeReadGate gate;
  return gate;
}

}  // namespace

namespace large_read_gate_for_tests {

Counts counts() {
  return large_read_gate().counts();
}

}  // namespace large_read_gate_for_tests

LargeReadPermit::LargeReadPermit(LargeReadPermit&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

LargeReadPermit& LargeReadPermit::operator=(LargeReadPermit&& other) noexcept {
  if (this != &other) {
    // This permit's own hold goes back first, so it never ends up holding two.
    release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void LargeReadPermit::take() {
  if (held_) return;
  large_read_gate().enter();
  held_ = true;
}

void LargeReadPermit::release() noexcept {
  if (!held_) return;
  held_ = false;
  large_read_gate().leave();
}

}  // namespace sessions
