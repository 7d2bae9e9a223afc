/*
 * Splits a descriptor's bytes into lines. next() first takes back any partial line that a Pending
 * call saved. It then takes bytes from the buffer up to a line feed, and refills the buffer with
 * read() whenever it runs dry. It polls before a refill, through wait_for_input, only when a
 * deadline or a write descriptor is given; a timeout there parks the bytes read so far in
 * partial_. prepare_line then checks and trims each line.
 */
#include "path-search/src/main/stream_line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "common/text/utf8.h"
#include "common/text/white_space.h"

namespace pathsearch_helper {

StreamLineReader::StreamLineReader(int fd) : fd_(fd), buffer_(kBufferSize) {}

ReadStatus StreamLineReader::next(std::string& line, int& error) {
  return next(line, error, std::chrono::steady_clock::time_point::max());
}

ReadStatus StreamLineReader::next(std::string& line, int& error,
                                  std::chrono::steady_clock::time_point deadline, int writable) {
  const bool waits = deadline != std::chrono::steady_clock::time_point::max() || writable >= 0;
  line.clear();
  // line was just cleared, so this swap leaves partial_ empty; the swap before Pending puts the
  // grown text back.
  line.swap(partial_);
  for (;;) {
    if (begin_ == end_) {
      if (waits && !wait_for_input(deadline, writable)) {
        line.swap(partial_);
        return ReadStatus::Pending;
      }
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EBADF) return line.empty() ? ReadStatus::End : ReadStatus::Line;
        error = errno;
        return ReadStatus::Error;
      }
      // A last line with no line feed comes back as Line; the call after it finds nothing and
      // returns End.
      if (n == 0) return line.empty() ? ReadStatus::End : ReadStatus::Line;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const char* start = buffer_.data() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    std::size_t take =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : end_ - begin_;
    line.append(start, take);
    begin_ += take;
    if (lf) return ReadStatus::Line;
  }
}

bool StreamLineReader::wait_for_input(std::chrono::steady_clock::time_point deadline,
                                      int writable) const {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A descriptor of -1 is left out of the poll.
    pollfd p[2] = {{fd_, POLLIN, 0}, {writable, POLLOUT, 0}};
    // The wait is rounded up to whole milliseconds and clamped to 0..INT_MAX, so a deadline
    // already past makes a check that does not block.
    const int n =
        ::poll(p, 2, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
    // Readable, at its end, or failing: the read tells which.
    if (n > 0) return p[0].revents != 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // let the read report the descriptor's fault
    if (left.count() <= 0) return false;
  }
}

bool StreamLineReader::has_input() const {
  // A deadline of now polls with a zero timeout, and -1 leaves the write descriptor out of the
  // poll.
  return begin_ != end_ || wait_for_input(std::chrono::steady_clock::now(), -1);
}

LineKind prepare_line(std::string& line) {
  // Invalid bytes are fatal even on a line that would be skipped as blank.
  if (!text::is_valid_utf8(line)) return LineKind::InvalidUtf8;
  // A carriage return is removed only right before a line feed; a last line that ends in a lone
  // one keeps it.
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return text::is_blank(line) ? LineKind::Blank : LineKind::Content;
}

}  // namespace pathsearch_helper
