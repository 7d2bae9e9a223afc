// Writing to a file descriptor: whole buffers, interrupted writes retried, errors returned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace process {

// Writes all of `data`; returns 0, or the errno of the write that failed. EINTR is retried.
int write_all(int fd, std::string_view data);

// A buffered writer (8,192 bytes by default) over a descriptor it does not own. Each failure is
// returned by the call that hit it (0 means success); after a failure the buffer is dropped. With
// SIGPIPE ignored (start_up), a reader that has gone shows as EPIPE.
class FdWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  explicit FdWriter(int fd, std::size_t capacity = kDefaultCapacity);
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  // Flushes what is left; a failure there is lost, so flush() first where it matters.
  ~FdWriter();

  int write(std::string_view data);
  int flush();

 private:
  int fd_;
  std::size_t capacity_;
  std::string buffer_;
};

}  // namespace process
