#include "common/platform/folder_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/platform/fd_gate.h"

#if defined(__linux__)
#define PROCESS_GETDENTS 1
#include <sys/syscall.h>
#endif

namespace platform {
namespace {

constexpr std::size_t kFirstBuffer = 32 * 1024;

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

#if defined(PROCESS_GETDENTS)

namespace {
// Room kept free for the next read: more than the largest entry, so a read never fails for
// want of space.
constexpr std::size_t kMinRead = 4096;

// The record layout of getdents64 (the kernel's, not a libc type).
struct LinuxDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};
}  // namespace

int FolderListing::read(int fd) {
  entries_.clear();
  if (buffer_.empty()) buffer_.resize(kFirstBuffer);
  std::size_t used = 0;
  int error = 0;
  for (;;) {
    if (buffer_.size() - used < kMinRead) buffer_.resize(buffer_.size() * 2);
    const long n = ::syscall(SYS_getdents64, fd, buffer_.data() + used, buffer_.size() - used);
    if (n < 0) error = errno;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Records are parsed once the whole folder is in: growing the buffer moves it.
  for (std::size_t pos = 0; pos < used;) {
    const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + pos);
    pos += d->d_reclen;
    if (is_dot_or_dot_dot(d->d_name)) continue;
    entries_.push_back({d->d_name, std::strlen(d->d_name), d->d_type});
  }
  return error;
}

#else

int FolderListing::read(int fd) {
  return read_portable(fd);
}

#endif

int FolderListing::read_portable(int fd) {
  entries_.clear();
  // fdopendir takes over the descriptor it is given; the caller keeps `fd`.
  Fd own = open_gated([fd] { return ::dup(fd); });
  if (!own) return errno;
  DIR* dir = ::fdopendir(own.get());
  if (dir == nullptr) return errno;
  own.release();                                              // closedir closes it now
  std::vector<std::pair<std::size_t, unsigned char> > found;  // offset in the buffer, type
  std::size_t used = 0;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      error = errno;
      break;
    }
    if (is_dot_or_dot_dot(e->d_name)) continue;
    const std::size_t size = std::strlen(e->d_name) + 1;
    if (buffer_.size() < used + size) buffer_.resize(std::max(kFirstBuffer, 2 * (used + size)));
    std::memcpy(buffer_.data() + used, e->d_name, size);
    found.emplace_back(used, e->d_type);
    used += size;
  }
  ::closedir(dir);
  fd_gate_closed();
  for (const auto& [offset, type] : found) {
    const char* name = buffer_.data() + offset;
    entries_.push_back({name, std::strlen(name), type});
  }
  return error;
}

}  // namespace platform
