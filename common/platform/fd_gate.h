// Waiting for a descriptor of the process's own instead of failing for want of one.
//
// A process that keeps files open for a while and closes them again (a walk's folders, the files
// a pool of readers works through) can find no descriptor free: open fails with EMFILE (or ENFILE,
// the system's table). While some of its own are held by threads that will close them, that
// failure says nothing about the file: the open is tried again once one of them has closed.
// Descriptors opened through the gate are counted, process-wide and per thread, and closed
// through it (platform::Fd does so for the descriptors the gate gives out). An open through the
// gate that fails for a reason of its file's own frees the number the system had set aside for it
// while it looked the path up: the gate counts that as a close too.
//
// No set of threads waits for each other for ever:
// - A thread that holds none of the gate's descriptors waits while another thread holds one (or is
//   opening one).
// - A thread that holds some waits only while it has the wait permit, and only while another
//   thread holds one. One thread at a time has the permit, and takes it only while it holds none
//   (FdWaitPermit). Without the permit an open that finds no descriptor fails at once with EMFILE:
//   the caller closes what it holds, takes the permit and starts again.
// So at most one thread waits while holding descriptors, and every other holder is busy, not
// waiting at the gate, and will close what it holds: each wait ends with a close. When no other
// thread holds one, nothing can be waited for and the open fails with EMFILE: the process has
// fewer free descriptors than the caller needs at once.
//
// A gated descriptor must be closed by the thread that opened it, and a thread that holds one must
// not wait for anything that may itself wait at the gate (other than through the gate).
//
// The gate sees only the descriptors opened through it. One opened otherwise while threads share
// the last free ones can take the number another thread was about to use, whose open then fails
// as if the process had none: every descriptor the program opens while such threads run goes
// through the gate (the thread creator's address-space check does too), and what the C library
// opens of its own accord, once, is made to happen before (allocator.h).
#pragma once

#include <cerrno>

#include "common/platform/fd.h"

namespace platform {

// Whether `error` is a lack of descriptors (the process's or the system's).
inline bool lacks_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

namespace fd_gate_detail {
// Counts an open about to be tried; returns the number of closes so far.
unsigned long long begin_open();
// The open succeeded.
void opened();
// The open failed with `error`; waits when a wait can help. True: try again.
bool open_failed(unsigned long long closes_before, int error);
}  // namespace fd_gate_detail

// Calls `open` (a descriptor, or -1 with errno set) until it succeeds, fails for a reason of the
// file's own, or fails for want of descriptors that no wait can bring (errno EMFILE or ENFILE).
// The descriptor comes back as a gated Fd; on failure the Fd holds nothing and errno tells why.
template <class Open>
Fd open_gated(Open&& open) {
  for (;;) {
    const unsigned long long closes = fd_gate_detail::begin_open();
    const int fd = open();
    if (fd >= 0) {
      fd_gate_detail::opened();
      return Fd(fd, Fd::kGated);
    }
    const int error = errno;
    if (!fd_gate_detail::open_failed(closes, error)) {
      errno = error;
      return Fd();
    }
  }
}

// The number of gated descriptors the calling thread holds.
long gated_fds_held();

// The wait permit: while a thread has it, it may wait at the gate while it holds descriptors (for
// the last free ones, which it needs beside those). Taken only while the thread holds none; given
// back when the object goes.
class FdWaitPermit {
 public:
  FdWaitPermit() = default;
  FdWaitPermit(const FdWaitPermit&) = delete;
  FdWaitPermit& operator=(const FdWaitPermit&) = delete;
  ~FdWaitPermit() { give_back(); }

  // Waits until no other thread has the permit, and takes it.
  void take();
  void give_back();
  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
};

}  // namespace platform
