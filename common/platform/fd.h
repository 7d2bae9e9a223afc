// An owning file descriptor.
#pragma once

namespace platform {

// Holds one descriptor and closes it when it goes; moved, never copied. -1 holds nothing.
class Fd {
 public:
  // Marks a descriptor opened through the descriptor gate (fd_gate.h), whose close the gate
  // counts.
  enum Gated { kGated };

  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(int fd, Gated) noexcept : fd_(fd), gated_(fd >= 0) {}
  Fd(Fd&& other) noexcept : gated_(other.gated_) { fd_ = other.release(); }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      const bool gated = other.gated_;
      reset(other.release());
      gated_ = gated;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it; nothing is held afterwards. A gated descriptor
  // stays counted as held until whoever closes it reports the close (fd_gate_closed).
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    gated_ = false;
    return fd;
  }

  // Closes the descriptor held (a failure of close is ignored: the number is free either way)
  // and holds `fd` instead, which is not gated. Given the descriptor it holds, it changes nothing.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
  bool gated_ = false;
};

// Reports the close of a gated descriptor that was released from its Fd and closed elsewhere (by
// closedir, say), on the thread that opened it.
void fd_gate_closed() noexcept;

}  // namespace platform
