#include "common/platform/fd_writer.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

FdWriter::FdWriter(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

FdWriter::~FdWriter() {
  (void)flush();
}

int FdWriter::write(std::string_view data) {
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
  const int err = write_out(buffer_);
  buffer_.clear();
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
