// The names in one folder, read from a descriptor the caller already holds.
//
// On Linux the entries come straight from getdents64 in large reads: opendir would stat the
// folder once more (a walk has usually taken its one stat already) and allocate a stream per
// folder. Elsewhere readdir on a duplicate of the descriptor does the same job.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

struct FolderEntry {
  const char* name = nullptr;  // NUL-terminated, inside the listing's buffer
  std::size_t size = 0;
  unsigned char type =
      0;  // a DT_ value of <dirent.h>; DT_UNKNOWN when the file system does not tell

  std::string_view view() const { return {name, size}; }
};

// One thread's listing buffer, reused from folder to folder.
class FolderListing {
 public:
  // Reads the entries of the folder open as `fd`, which stays open; "." and ".." are left out.
  // A read that fails keeps the entries read before it. Returns 0, or the errno of the failure.
  int read(int fd);

  // The same with readdir, which read() uses where the system offers nothing faster. Open to
  // callers so that tests can hold both ways to the same result where both exist. It reads from
  // a second descriptor of the folder, taken through the descriptor gate (fd_gate.h).
  int read_portable(int fd);

  const std::vector<FolderEntry>& entries() const { return entries_; }

 private:
  std::vector<char> buffer_;
  std::vector<FolderEntry> entries_;
};

}  // namespace platform
