/*
 * Lets only one thread at a time hold the large-read gate: enter waits under the mutex until no
 * holder is left, then takes the hold, and leave drops it and wakes one waiter. A LargeReadPermit
 * keeps a flag so each take is matched by one leave, and a move hands the flag over instead of
 * entering again.
 */
#include "external-sessions/src/main/large_read_gate.h"

#include <algorithm>
#include <utility>

namespace sessions {

void LargeReadGate::enter() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++counts_.waiting;
  // The waiter is counted before it blocks, so counts() shows blocked threads, and the predicate
  // checks holders_ again after a spurious wakeup.
  changed_.wait(lock, [&] { return holders_ == 0; });
  --counts_.waiting;
  ++holders_;
  ++counts_.taken;
  counts_.peak_holders = std::max(counts_.peak_holders, holders_);
}

void LargeReadGate::leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --holders_;
  }
  changed_.notify_one();
}

LargeReadGate::Counts LargeReadGate::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

LargeReadGate& large_read_gate() {
  static LargeReadGate gate;
  return gate;
}

LargeReadPermit::LargeReadPermit(LargeReadPermit&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

LargeReadPermit& LargeReadPermit::operator=(LargeReadPermit&& other) noexcept {
  if (this != &other) {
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
