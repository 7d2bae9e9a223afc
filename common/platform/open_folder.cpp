#include "common/platform/open_folder.h"

#include <climits>

#include "common/platform/fd_gate.h"

namespace platform {
namespace {

// Paths up to this length are opened at once: with a name of any length appended they still fit
// what the system takes as a path, so what such a folder holds can be named by path too (as the
// walk names it when it holds one descriptor at a time, and cannot hold two for the pieces of a
// longer path). Longer paths are opened in pieces of at most this length.
constexpr std::size_t kAtOnce = PATH_MAX - NAME_MAX - 2;

}  // namespace

Fd open_folder_at(int at, const char* name) {
  return open_gated(
      [&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
}

Fd open_folder(const std::string& path) {
  if (path.size() <= kAtOnce) return open_folder_at(AT_FDCWD, path.c_str());
  Fd fd;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.size();
    if (end - start > kAtOnce) {
      end = path.rfind('/', start + kAtOnce);
      if (end == std::string::npos || end <= start) end = path.find('/', start + 1);
      if (end == std::string::npos) end = path.size();
    }
    const std::string piece = path.substr(start, end == start ? 1 : end - start);
    Fd next = open_folder_at(fd ? fd.get() : AT_FDCWD, piece.c_str());
    if (!next) return next;  // the piece before closes on the way out; errno stays
    fd = std::move(next);
    start = end == start ? end + 1 : end;
    while (start < path.size() && path[start] == '/') ++start;
  }
  return fd;
}

}  // namespace platform
