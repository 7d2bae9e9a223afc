// Writing to a file descriptor: whole buffers, interrupted writes retried, errors returned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Writes all of `data`; returns 0, or the errno of the write that failed. EINTR is retried.
int write_all(int fd, std::string_view data);

// Writes the start of `data` that `fd` takes without waiting for its reader: pieces of at most
// PIPE_BUF bytes, each once the descriptor reports room (a pipe with room takes such a piece
// whole). `taken` counts the bytes written; returns 0, or the errno of the write that failed.
int write_ready(int fd, std::string_view data, std::size_t& taken);

// Waits until `fd` has room for a write (or the write would fail at once), at most `wait_ms`
// milliseconds; false when it had none by then.
bool wait_writable(int fd, int wait_ms);

// A buffered writer (8,192 bytes by default) over a descriptor it does not own. Each failure is
// returned by the call that hit it (0 means success); after a failure the buffer is dropped. With
// SIGPIPE ignored (start_up), a reader that has gone shows as EPIPE.
//
// Bytes go out in writes of at most kPieceSize, and bytes_written() counts them as each write
// returns: another thread can tell a slow reader (the count moves) from one that has stopped
// reading (it does not), even while a long text is being written.
class FdWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;
  static constexpr std::size_t kPieceSize = 4096;

  explicit FdWriter(int fd, std::size_t capacity = kDefaultCapacity);
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  // Flushes what is left; a failure there is lost, so flush() first where it matters.
  ~FdWriter();

  int write(std::string_view data);
  int flush();
  // Writes what is buffered and then the start of `data`, as far as the descriptor takes them
  // without waiting (write_ready); `taken` counts the bytes of `data` that went. After a failure
  // the buffer is dropped, as after any.
  int write_ready(std::string_view data, std::size_t& taken);

  int fd() const { return fd_; }

  // Bytes handed to the descriptor so far; may be read from any thread.
  std::uint64_t bytes_written() const { return written_.load(std::memory_order_relaxed); }

 private:
  int write_out(std::string_view data);

  int fd_;
  std::atomic<std::uint64_t> written_{0};
  std::size_t capacity_;
  std::string buffer_;
};

}  // namespace platform
