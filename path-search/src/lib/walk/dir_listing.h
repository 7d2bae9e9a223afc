// The names in one folder, read from a descriptor the walk already holds.
//
// On Linux the entries come straight from getdents64 in large reads: opendir would stat the
// folder once more (the walk has already taken its one stat) and allocate a stream per folder.
// Elsewhere readdir on a duplicate of the descriptor does the same job.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pathsearch {

struct FolderEntry {
  const char* name = nullptr;  // NUL-terminated, inside the listing's buffer
  std::size_t size = 0;
  unsigned char type =
      0;  // a DT_ value of <dirent.h>; DT_UNKNOWN when the file system does not tell

  std::string_view view() const { return {name, size}; }
};

// One walk thread's listing buffer, reused from folder to folder.
class FolderListing {
 public:
  // Reads the entries of the folder open as `fd`, which stays open; "." and ".." are left out.
  // A read that fails keeps the entries read before it.
  void read(int fd);

  const std::vector<FolderEntry>& entries() const { return entries_; }

 private:
  std::vector<char> buffer_;
  std::vector<FolderEntry> entries_;
};

}  // namespace pathsearch
