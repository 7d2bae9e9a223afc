// The one standard-output writer of the helper: standard output behind an 8 KiB buffer and one
// lock. Every session's reporter writes whole notification lines through it, holding the lock
// from the first byte of a line to its flush.
#pragma once

#include <mutex>

#include "common/process/fd_writer.h"

namespace pathsearch_helper {

struct StdoutWriter {
  static constexpr std::size_t kBufferSize = 8192;

  explicit StdoutWriter(int fd) : out(fd, kBufferSize) {}

  // Timed, so that the exit at the end of input can give up on a line that a reader who has
  // stopped reading keeps blocked.
  std::timed_mutex lock;
  process::FdWriter out;  // use only with `lock` held
};

}  // namespace pathsearch_helper
