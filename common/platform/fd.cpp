#include "common/platform/fd.h"

#include <unistd.h>

namespace platform {

void Fd::reset(int fd) noexcept {
  // The descriptor held, given again: it stays held as it is, and a gated one stays counted until
  // it is closed.
  if (fd == fd_) return;
  // close is not retried after EINTR: the descriptor is released all the same on Linux, and a
  // second close could hit a number another thread has opened since.
  if (fd_ >= 0) {
    ::close(fd_);
    if (gated_) fd_gate_closed();
  }
  fd_ = fd;
  gated_ = false;
}

}  // namespace platform
