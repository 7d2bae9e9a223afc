#include "common/platform/read_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform/fd_gate.h"

namespace platform {

common::Result<OpenedFile, int> open_for_reading(const char* path, Accept accept, int dir_fd,
                                                 Opening opening) {
  OpenedFile opened;
  // O_NONBLOCK: opening a FIFO does not wait for a writer. O_NOCTTY: a terminal named here never
  // becomes the controlling one.
  const auto open = [&] {
    return ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  };
  do {
    opened.fd = opening == Opening::Gated ? open_gated(open) : Fd(open());
  } while (!opened.fd && errno == EINTR);
  if (!opened.fd) return common::Failure(errno);
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) return common::Failure(errno);
  if (S_ISDIR(st.st_mode)) {
    if (accept != Accept::RegularFileOrFolder) return common::Failure(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    return common::Failure(ENXIO);  // as if nothing could be opened there
  } else if (st.st_size > 0) {
    opened.size = static_cast<std::size_t>(st.st_size);
  }
  // The reads that follow wait as they do on any file (a network file system may make a
  // non-blocking read fail instead).
  const int flags = ::fcntl(opened.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(opened.fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return common::Failure(errno);
  }
  return opened;
}

int read_to_end(int fd, std::string& out,
                const std::function<void(std::size_t)>& before_growing_to) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (before_growing_to) before_growing_to(out.size() + static_cast<std::size_t>(n));
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

int read_file(const char* path, std::string& out, Accept accept, int dir_fd, Opening opening) {
  const common::Result<OpenedFile, int> opened = open_for_reading(path, accept, dir_fd, opening);
  return opened ? read_to_end(opened.value().fd.get(), out) : opened.error();
}

}  // namespace platform
