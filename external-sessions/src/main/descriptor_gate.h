// The descriptors the helper opens to read session files, counted so that its own use of them
// never makes a readable file look unreadable.
//
// The process may start with few descriptors free (a parent that passes many on, a low limit),
// fewer than its workers would hold at once. An open that fails for want of a descriptor (EMFILE,
// ENFILE) while other files of the gate are open is no fault of the file: the opener waits until
// one of them closes and tries again, and from then on the gate lets no more be open at once than
// were open at that failure (what is free). Only when none of the gate's files is open does such
// a failure belong to the file, like any other error of its open.
//
// A thread opens through the gate while holding none of the gate's descriptors itself (every
// reader here closes its file before it opens the next), so a waiting thread never keeps the
// descriptor that would end its wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

#include "common/process/fd.h"
#include "common/process/read_file.h"

namespace sessions {

class DescriptorGate;

// A descriptor opened through a gate: closed, and the gate told, when it goes. Moved, never
// copied.
class GatedFd {
 public:
  GatedFd() noexcept = default;
  GatedFd(GatedFd&& other) noexcept;
  GatedFd& operator=(GatedFd&& other) noexcept;
  GatedFd(const GatedFd&) = delete;
  GatedFd& operator=(const GatedFd&) = delete;
  ~GatedFd() { reset(); }

  int get() const noexcept { return fd_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
  // Closes the descriptor (if one is held).
  void reset() noexcept;

 private:
  friend class DescriptorGate;
  GatedFd(process::Fd fd, DescriptorGate* gate) noexcept : fd_(std::move(fd)), gate_(gate) {}

  process::Fd fd_;
  DescriptorGate* gate_ = nullptr;
};

struct GatedOpen {
  GatedFd fd;     // open when error is 0
  int error = 0;  // the errno of the open that failed
};

class DescriptorGate {
 public:
  // Opens one file as process::open_for_reading does (tests pass their own).
  using Opener = std::function<process::OpenedFile(const char* path, process::Accept accept)>;

  DescriptorGate();
  explicit DescriptorGate(Opener open);
  DescriptorGate(const DescriptorGate&) = delete;
  DescriptorGate& operator=(const DescriptorGate&) = delete;

  // Opens `path` as the opener does, waiting while the gate's bound is reached and after a
  // failure for want of descriptors while others of the gate are open.
  GatedOpen open(const char* path, process::Accept accept);

  // The gate's accounting: descriptors open (or being opened) now, the bound (SIZE_MAX until an
  // open failed for want of descriptors), and the threads waiting.
  struct Counts {
    std::size_t open = 0;
    std::size_t bound = 0;
    std::size_t waiting = 0;
  };
  Counts counts() const;

 private:
  friend class GatedFd;
  void closed();

  Opener open_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t open_count_ = 0;
  std::size_t bound_;
  std::size_t waiting_ = 0;
};

// The gate through which the helper opens every session file.
DescriptorGate& descriptor_gate();

}  // namespace sessions
