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
#include <mutex>

#include "common/process/fd_writer.h"

namespace pathsearch_helper {

struct StdoutWriter {
  static constexpr std::size_t kBufferSize = 8192;

  explicit StdoutWriter(int fd) : out(fd, kBufferSize) {}

  // Releases the lock, once taken, at the end of its scope.
  struct Held {
    explicit Held(StdoutWriter& w) : writer(w) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { writer.unlock(); }
    StdoutWriter& writer;
  };

  // Takes the lock unless `cancelled` is set, looking at it right before taking the lock and each
  // time the wait for it ends; false, without the lock, when the flag was found set.
  bool lock_unless(const std::atomic<bool>& cancelled) {
    std::unique_lock gate(gate_);
    for (;;) {
      if (cancelled.load(std::memory_order_relaxed)) return false;
      if (!held_) {
        held_ = true;
        return true;
      }
      freed_.wait(gate);
    }
  }

  // Takes the lock, waiting at most `wait`; false when it stayed held that long.
  bool try_lock_for(std::chrono::milliseconds wait) {
    std::unique_lock gate(gate_);
    if (!freed_.wait_for(gate, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }

  void unlock() {
    {
      std::lock_guard gate(gate_);
      held_ = false;
    }
    // Every waiter looks: the first that is still wanted takes the lock, the others wait on.
    freed_.notify_all();
  }

  // Makes every waiter look at its cancelled flag again: call after setting one.
  void wake_waiters() {
    { std::lock_guard gate(gate_); }  // a waiter between its look and its wait is now waiting
    freed_.notify_all();
  }

  process::FdWriter out;  // use only with the lock held

 private:
  // Guards `held_` only, never held while a line is written.
  std::mutex gate_;
  std::condition_variable freed_;
  bool held_ = false;
};

}  // namespace pathsearch_helper
