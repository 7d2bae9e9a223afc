/*
 * Reads a file's status through fstatat or fstat and turns the stat result into a FileStatus, or
 * into nothing when the call fails.
 */
#include "common/platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

std::optional<FileStatus> status_from(int result, const struct stat& st) {
  if (result != 0) return std::nullopt;
  FileStatus status;
  // Device and inode are widened to 64 bits whatever the platform's own types are.
  status.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  status.folder = S_ISDIR(st.st_mode);
  status.link = S_ISLNK(st.st_mode);
  status.modified = static_cast<std::int64_t>(st.st_mtime);
  return status;
}

}  // namespace

std::optional<FileStatus> file_status(const char* path, Links links) {
  return file_status_at(AT_FDCWD, path, links);
}

std::optional<FileStatus> file_status_at(int dir_fd, const char* name, Links links) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes fstatat describe a link itself, the only way status.link can come
  // out true.
  const int flags = links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
  return status_from(::fstatat(dir_fd, name, &st, flags), st);
}

std::optional<FileStatus> descriptor_status(int fd) {
  struct stat st {};
  return status_from(::fstat(fd, &st), st);
}

}  // namespace platform
