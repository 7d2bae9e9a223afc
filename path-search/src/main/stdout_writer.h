// The one standard-output writer of the helper: standard output behind an 8 KiB buffer and one
// lock. Every session's reporter writes whole notification lines through it, holding the lock
// from the first byte of a line to its flush.
//
// The lock is taken only by a session that is still wanted: its cancelled flag is looked at just
// before the lock is taken, and again whenever the waiter wakes. A session stopped while it waits
// (the host has stopped reading, and another line is blocked in the middle of its write) gives up
// at once instead of waiting for the reader, so that its threads and memory can go.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "common/locks/mutex.h"
#include "common/platform/fd_writer.h"

namespace pathsearch_helper {

// The writer is itself the lock: its output is reachable only while it is held.
class CAPABILITY("writer lock") StdoutWriter {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit StdoutWriter(int fd) : out_(fd, kBufferSize) {}

  // Releases the lock, once taken, at the end of its scope.
  struct SCOPED_CAPABILITY Held {
    explicit Held(StdoutWriter& w) REQUIRES(w) : writer(w) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() RELEASE() { writer.unlock(); }
    StdoutWriter& writer;
  };

  // Takes the lock unless `cancelled` is set, looking at it right before taking the lock and each
  // time the wait for it ends; false, without the lock, when the flag was found set.
  bool lock_unless(const std::atomic<bool>& cancelled) TRY_ACQUIRE(true) {
    return take_unless(cancelled);
  }

  // Takes the lock for good, waiting at most `wait`: no line is begun after it, and the one
  // being written, if any, has been finished. False when the lock stayed held that long.
  bool retire_within(std::chrono::milliseconds wait) {
    locks::MutexLock gate(gate_);
    if (!gate.wait_for(freed_, wait, [this]() REQUIRES(gate_) { return !held_; })) return false;
    held_ = true;
    return true;
  }

  void unlock() RELEASE() { let_go(); }

  // Makes every waiter look at its cancelled flag again: call after setting one.
  void wake_waiters() {
    { locks::MutexLock gate(gate_); }  // a waiter between its look and its wait is now waiting
    freed_.notify_all();
  }

  platform::FdWriter& out() REQUIRES(this) { return out_; }

  // Bytes handed to standard output so far; without the lock, from any thread (the count is
  // atomic).
  std::uint64_t bytes_written() const NO_THREAD_SAFETY_ANALYSIS { return out_.bytes_written(); }

 private:
  // The bodies of lock_unless and unlock, apart so that the compiler checks them (it does not look
  // inside the functions that take or let go of a lock).
  bool take_unless(const std::atomic<bool>& cancelled) {
    locks::MutexLock gate(gate_);
    for (;;) {
      if (cancelled.load(std::memory_order_relaxed)) return false;
      if (!held_) {
        held_ = true;
        return true;
      }
      gate.wait(freed_);
    }
  }
  void let_go() {
    {
      locks::MutexLock gate(gate_);
      held_ = false;
    }
    // Every waiter looks: the first that is still wanted takes the lock, the others wait on.
    freed_.notify_all();
  }

  platform::FdWriter out_ GUARDED_BY(this);
  // Guards `held_` only, never held while a line is written.
  locks::Mutex gate_;
  std::condition_variable freed_;
  bool held_ GUARDED_BY(gate_) = false;
};

}  // namespace pathsearch_helper
