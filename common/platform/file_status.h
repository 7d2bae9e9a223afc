// What the file system tells of a file without opening it: its identity, whether it is a folder
// or a link, when it was last modified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The identity of a file: the same pair for every path that leads to it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// Whether a symbolic link is looked through to its target or taken as itself.
enum class Links { Follow, NoFollow };

struct FileStatus {
  FileId id;
  bool folder = false;
  bool link = false;          // only ever true with Links::NoFollow
  std::int64_t modified = 0;  // seconds since the epoch (negative before it)
};

// The status of the file at `path`; nothing when it cannot be read (missing, a dangling link,
// a folder on the way that cannot be searched).
std::optional<FileStatus> file_status(const char* path, Links links = Links::Follow);

// The same for `name` relative to the folder open as `dir_fd` (AT_FDCWD: the current folder).
std::optional<FileStatus> file_status_at(int dir_fd, const char* name, Links links);

// The status of the file open as `fd`.
std::optional<FileStatus> descriptor_status(int fd);

// Whether the status of `path` (links followed) can be read.
inline bool path_exists(const std::string& path) {
  return file_status(path.c_str()).has_value();
}

// Whether `name`, relative to the folder open as `dir_fd`, can be found.
inline bool exists_at(int dir_fd, const char* name, Links links) {
  return file_status_at(dir_fd, name, links).has_value();
}

// Whether `path` (links followed) is a folder.
inline bool is_folder(const std::string& path) {
  const std::optional<FileStatus> status = file_status(path.c_str());
  return status && status->folder;
}

}  // namespace platform
