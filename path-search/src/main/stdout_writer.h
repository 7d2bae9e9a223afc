// The one standard-output writer of the helper: standard output behind an 8 KiB buffer and one
// lock. Every session's reporter writes whole notification lines through it, holding the lock
// from the first byte of a line to its flush.
//
// The lock is taken only by a session that is still wanted: its cancelled flag is looked at just
// before the lock is taken, and again whenever the waiter wakes. A session stopped while it waits
// (the host has stopped reading, and another line is blocked in the middle of its write) gives up
// at once instead of waiting for the reader, so that its threads and memory can go.
//
// One thread may be made the deferring thread: the main loop, which does the work of sessions
// whose threads could not be created in turns between requests, and so must never wait for the
// reader. The lines of that thread are queued whole and written out as far as standard output
// takes them, between its other work (`pump`); the lock is held from the first byte of such a
// line to its last, as for any other.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "common/locks/mutex.h"
#include "common/platform/fd_writer.h"

namespace pathsearch_helper {

// The writer is itself the lock: its output is reachable only while it is held.
class CAPABILITY("writer lock") StdoutWriter {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  enum class Lines { Written, DeferredOnThisThread };
  explicit StdoutWriter(int fd, Lines lines = Lines::Written)
      : out_(fd, kBufferSize),
        deferring_(lines == Lines::DeferredOnThisThread ? std::this_thread::get_id()
                                                        : std::thread::id()) {}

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

  // Whether the calling thread is the deferring thread.
  bool defers_this_thread() const { return deferring_ == std::this_thread::get_id(); }

  // On the deferring thread: queues a whole line (its line feed included) of the session whose
  // cancelled flag is `cancelled`.
  void defer(std::string line, std::shared_ptr<const std::atomic<bool>> cancelled);

  // What the deferred lines left wait for.
  enum class Waiting { Nothing, Room, Lock };

  // On the deferring thread: writes the deferred lines as far as standard output takes them
  // without waiting. A line whose session has been stopped before its first byte went is dropped;
  // one that has begun is finished first. Tells what the rest waits for: room in standard output,
  // or the lock, held by another thread (which tells nobody when it lets go).
  Waiting pump();

  // Whether a line of the session whose cancelled flag is `cancelled` is deferred.
  bool defers_line_of(const std::atomic<bool>& cancelled) const;

  // The last act of the process on its output: no line is begun after it. Deferred lines that
  // have not begun are dropped. A line being written is finished first, as long as the reader
  // takes some of its bytes within each `wait`; one that a reader who has stopped reading keeps
  // from finishing is left as it is (the process ends without it).
  void retire(std::chrono::milliseconds wait);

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

  // The lock without waiting; false when another thread holds it.
  bool try_take() {
    locks::MutexLock gate(gate_);
    if (held_) return false;
    held_ = true;
    return true;
  }

  platform::FdWriter out_ GUARDED_BY(this);
  // Guards `held_` only, never held while a line is written.
  locks::Mutex gate_;
  std::condition_variable freed_;
  bool held_ GUARDED_BY(gate_) = false;

  // Deferred lines: touched by the deferring thread only.
  struct Line {
    std::string text;
    std::shared_ptr<const std::atomic<bool>> cancelled;
  };
  const std::thread::id deferring_;
  std::deque<Line> deferred_;
  bool writing_ = false;  // the first deferred line has begun: the deferring thread holds the lock
  std::size_t sent_ = 0;  // bytes of it that have gone
};

}  // namespace pathsearch_helper
