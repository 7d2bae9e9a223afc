#include "common/platform/open_folder.h"

#include "common/platform/fd_gate.h"

namespace platform {

Fd open_folder_at(int at, const char* name) {
  return open_gated(
      [&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
}

Fd open_folder(const std::string& path) {
  constexpr std::size_t kPiece = 3072;
  if (path.size() < kPiece) return open_folder_at(AT_FDCWD, path.c_str());
  Fd fd;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.size();
    if (end - start > kPiece) {
      end = path.rfind('/', start + kPiece);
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
