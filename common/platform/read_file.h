// Opening and reading a file by its path, where the path may name something that is not a file:
// a FIFO (whose reads can wait for ever), a device such as /dev/zero (which never ends), a socket.
//
// A failure here is the system's: it is told as the errno of the step that failed, unchanged, for
// the caller to word (os_error.h).
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <functional>
#include <string>

#include "common/platform/fd.h"
#include "common/result/result.h"

namespace platform {

// What open_for_reading opens besides a regular file.
enum class Accept {
  RegularFile,
  RegularFileOrFolder,  // a folder too: its reads then fail with EISDIR
};

// How open_for_reading gets its descriptor.
enum class Opening {
  Direct,
  Gated,  // through the descriptor gate (fd_gate.h): waits for one of the process's own to close
};

struct OpenedFile {
  Fd fd;                 // open for reading
  std::size_t size = 0;  // the size of a regular file as it was opened
};

// Opens `path` read-only, following links; a relative path is taken from the folder open as
// `dir_fd`. The open itself does not wait (a FIFO without a writer would block it); what it
// opened is then refused, with ENXIO, unless it is a regular file (or a folder, when accepted;
// a folder that is not gets EISDIR). The descriptor given out is close-on-exec and reads block
// as usual.
common::Result<OpenedFile, int> open_for_reading(const char* path, Accept accept, int dir_fd = AT_FDCWD,
                            Opening opening = Opening::Direct);

// Appends the bytes from the position of `fd` to its end to `out`: 0, or the errno of the read
// that failed, with what was read before it kept. Interrupted reads are retried. When given,
// `before_growing_to` is called with the size `out` is about to reach, before each append (a
// caller that holds large texts only under a permit takes it there).
int read_to_end(int fd, std::string& out,
                const std::function<void(std::size_t)>& before_growing_to = nullptr);

// open_for_reading, then read_to_end: 0, or the errno of the step that failed.
int read_file(const char* path, std::string& out, Accept accept, int dir_fd = AT_FDCWD,
              Opening opening = Opening::Direct);

}  // namespace platform
