/*
 * Writes to descriptors in three ways: blocking until every byte is out, taking only what the
 * descriptor accepts without waiting, and waiting for room. FdWriter gathers small writes up to
 * its capacity, sends larger ones straight through write_out, and adds to written_ after each
 * write returns.
 */
#include "common/platform/fd_writer.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write leaves the rest of `data` for the next turn of the loop.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int write_ready(int fd, std::string_view data, std::size_t& taken) {
  taken = 0;
  while (taken < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    // A zero timeout makes poll only report readiness, never block.
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready == 0) return 0;  // full: the rest waits for the reader
    if (ready < 0) continue;
    // Ready, or failing (POLLERR, POLLHUP, POLLNVAL): the write tells which.
    const std::size_t piece = std::min<std::size_t>(PIPE_BUF, data.size() - taken);
    const ssize_t n = ::write(fd, data.data() + taken, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A nonblocking descriptor that fills between poll and write ends the round as a full one
      // does.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return errno;
    }
    taken += static_cast<std::size_t>(n);
  }
  return 0;
}

bool wait_writable(int fd, int wait_ms) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready != 0;  // a failing poll lets the write report the fault
  }
}

FdWriter::FdWriter(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

FdWriter::~FdWriter() {
  (void)flush();
}

int FdWriter::write(std::string_view data) {
  // With capacity 8192 and 8000 bytes buffered, 100 more fit and are appended; 300 more flush the
  // 8000 first and are then buffered.
  if (buffer_.size() + data.size() <= capacity_) {
    buffer_.append(data);
    return 0;
  }
  if (const int err = flush()) return err;
  // What does not fit in an empty buffer goes straight out, without a copy.
  if (data.size() >= capacity_) return write_out(data);
  buffer_.append(data);
  return 0;
}

int FdWriter::flush() {
  // The buffer is cleared even when the write fails, so a failed flush loses what it held.
  const int err = write_out(buffer_);
  buffer_.clear();
  return err;
}

int FdWriter::write_ready(std::string_view data, std::size_t& taken) {
  taken = 0;
  if (!buffer_.empty()) {
    std::size_t sent = 0;
    const int err = platform::write_ready(fd_, buffer_, sent);
    written_.fetch_add(sent, std::memory_order_relaxed);
    // Dropping the bytes sent keeps the unsent tail at the front for the next call.
    buffer_.erase(0, sent);
    if (err != 0) {
      buffer_.clear();
      return err;
    }
    // Part of the buffer is still unsent: `data` must not go out ahead of it, so `taken` stays 0.
    if (!buffer_.empty()) return 0;
  }
  const int err = platform::write_ready(fd_, data, taken);
  written_.fetch_add(taken, std::memory_order_relaxed);
  return err;
}

int FdWriter::write_out(std::string_view data) {
  while (!data.empty()) {
    const std::string_view piece = data.substr(0, kPieceSize);
    if (const int err = write_all(fd_, piece)) return err;
    written_.fetch_add(piece.size(), std::memory_order_relaxed);
    data.remove_prefix(piece.size());
  }
  return 0;
}

}  // namespace platform
