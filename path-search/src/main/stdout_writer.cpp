#include "path-search/src/main/stdout_writer.h"

namespace pathsearch_helper {

void StdoutWriter::defer(std::string line, std::shared_ptr<const std::atomic<bool>> cancelled) {
  deferred_.push_back(Line{std::move(line), std::move(cancelled)});
}

bool StdoutWriter::defers_line_of(const std::atomic<bool>& cancelled) const {
  for (const Line& line : deferred_) {
    if (line.cancelled.get() == &cancelled) return true;
  }
  return false;
}

// The lock is held from one call to the next while a line is half written (`writing_`), which
// the analysis cannot follow across calls.
StdoutWriter::Waiting StdoutWriter::pump() NO_THREAD_SAFETY_ANALYSIS {
  for (;;) {
    if (!writing_) {
      while (!deferred_.empty() && deferred_.front().cancelled->load(std::memory_order_relaxed)) {
        deferred_.pop_front();
      }
      if (deferred_.empty()) return Waiting::Nothing;
      if (!try_take()) return Waiting::Lock;
      writing_ = true;
      sent_ = 0;
    }
    const std::string& text = deferred_.front().text;
    std::size_t taken = 0;
    const int error = out_.write_ready(std::string_view(text).substr(sent_), taken);
    sent_ += taken;
    // A line whose write failed is abandoned where it stands; the error is dropped, as for every
    // notification.
    if (error == 0 && sent_ < text.size()) return Waiting::Room;
    deferred_.pop_front();
    writing_ = false;
    unlock();
  }
}

void StdoutWriter::retire(std::chrono::milliseconds wait) NO_THREAD_SAFETY_ANALYSIS {
  // The deferred lines belong to the deferring thread. Another thread retires the output when it
  // ends the process on a failure of its own: it finds a deferred line that has begun holding the
  // lock, and waits for it below as for any other line.
  if (defers_this_thread()) {
    // Every session has been stopped: what has not begun is not wanted any more.
    if (writing_) {
      deferred_.erase(deferred_.begin() + 1, deferred_.end());
    } else {
      deferred_.clear();
    }
    // A reader that is only slow is waited for as long as it takes bytes within each wait; one
    // that has stopped reading keeps the line, and the lock, for good.
    pump();
    for (std::uint64_t seen = bytes_written(); writing_; seen = bytes_written()) {
      if (!platform::wait_writable(out_.fd(), static_cast<int>(wait.count()))) return;
      pump();
      if (bytes_written() == seen) return;
    }
  }
  // Taking the lock for good lets a line that another thread is writing finish first, and keeps
  // any other from being begun and then cut off by the exit.
  for (std::uint64_t seen = bytes_written();;) {
    if (retire_within(wait)) return;
    const std::uint64_t now = bytes_written();
    if (now == seen) return;
    seen = now;
  }
}

}  // namespace pathsearch_helper
