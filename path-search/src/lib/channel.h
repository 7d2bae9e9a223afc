// The work-signal channel of a session: unbounded, many senders, one receiver (the matcher
// thread). A send never blocks and never drops a message, and the messages of each sender keep
// their order. Once the receiving end is gone, sends fail silently.
//
// Walk threads tell of stored items through `notify_stored`, which sends a Notify only when no
// earlier one is still waiting for a processing pass: the receiver would drop the others, and
// each send may wake it. Adjacent Notify messages still waiting in the queue are merged into one
// for the same reason (the matcher's own end-of-run notices among them).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "common/locks/mutex.h"

namespace pathsearch {

struct WorkSignal {
  enum class Kind { UpdateQuery, Notify, WalkComplete, Shutdown };
  Kind kind = Kind::Notify;
  std::string query;  // UpdateQuery only
};

class SignalChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // False when the receiving end is gone (the message is dropped).
  bool send(WorkSignal signal) {
    locks::MutexLock lock(mu_);
    if (closed_) return false;
    const bool merge = signal.kind == WorkSignal::Kind::Notify && !queue_.empty() &&
                       queue_.back().kind == WorkSignal::Kind::Notify;
    if (!merge) queue_.push_back(std::move(signal));
    if (queue_.size() == 1) cv_.notify_one();
    return true;
  }

  // After items were stored: sends Notify unless a notice sent before is still waiting for a
  // processing pass that has not begun yet (that pass will see these items too).
  void notify_stored() {
    // acq_rel: the items stored before this call happen before the count that the next pass,
    // which begins with `begin_pass`, reads.
    if (!stored_noticed_.exchange(true, std::memory_order_acq_rel))
      send({WorkSignal::Kind::Notify, {}});
  }

  // The receiver calls this as a processing pass begins, before the pass reads the item count:
  // items stored from now on need a notice of their own.
  void begin_pass() { stored_noticed_.exchange(false, std::memory_order_acq_rel); }

  // Whether a message waits to be received.
  bool has_signal() {
    locks::MutexLock lock(mu_);
    return !queue_.empty();
  }

  // The next message, or nothing when `deadline` passes first.
  std::optional<WorkSignal> receive_until(Clock::time_point deadline) {
    locks::MutexLock lock(mu_);
    if (!lock.wait_until(cv_, deadline, [this]() REQUIRES(mu_) { return !queue_.empty(); })) {
      return std::nullopt;
    }
    WorkSignal s = std::move(queue_.front());
    queue_.pop_front();
    return s;
  }

  // Called when the receiving end goes: later sends fail and queued messages are discarded.
  void close() {
    locks::MutexLock lock(mu_);
    closed_ = true;
    queue_.clear();
  }

 private:
  locks::Mutex mu_;
  std::condition_variable cv_;
  std::deque<WorkSignal> queue_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
  std::atomic<bool> stored_noticed_{false};
};

// The receiving end: closes the channel when it goes.
class SignalReceiver {
 public:
  explicit SignalReceiver(std::shared_ptr<SignalChannel> ch) : ch_(std::move(ch)) {}
  SignalReceiver(SignalReceiver&&) noexcept = default;
  SignalReceiver& operator=(SignalReceiver&&) = delete;
  SignalReceiver(const SignalReceiver&) = delete;
  SignalReceiver& operator=(const SignalReceiver&) = delete;
  ~SignalReceiver() {
    if (ch_) ch_->close();
  }
  std::optional<WorkSignal> receive_until(SignalChannel::Clock::time_point deadline) {
    return ch_->receive_until(deadline);
  }
  void begin_pass() { ch_->begin_pass(); }
  bool has_signal() { return ch_->has_signal(); }

 private:
  std::shared_ptr<SignalChannel> ch_;
};

}  // namespace pathsearch
