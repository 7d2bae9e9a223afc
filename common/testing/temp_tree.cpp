/*
 * Makes a fresh temporary folder, fills it for a test, and removes it with remove_tree when the
 * TempTree goes. remove_tree walks the tree depth first while holding a single folder descriptor.
 * remove_files_in unlinks each non-folder of the current folder and returns its sub-folders. Those
 * are entered by name through openat and left through "..". Each folder gets owner permissions
 * back before it is opened, so permissions a test took away do not keep the tree alive.
 */
#include "common/testing/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

// O_NOFOLLOW makes opening a link fail, so the walk never leaves the tree through a link.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kOwnerAll = S_IRWXU;

bool is_folder(int parent, const dirent& e) {
  // Only when the file system leaves d_type unknown is fstatat needed. It does not follow links,
  // so a link to a folder counts as a file and is unlinked.
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(parent, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes every entry of the folder open as `fd` that is not a folder; returns the names of the
// folders in it. `ok` turns false when an entry could not be removed.
std::vector<std::string> remove_files_in(int fd, bool& ok) {
  std::vector<std::string> folders;
  // A descriptor of its own for the listing: a dup() would share (and move) `fd`'s offset.
  const int list_fd = ::openat(fd, ".", kOpenFolder);
  DIR* dir = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
  if (dir == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    ok = false;
    return folders;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (is_folder(fd, *e)) {
      folders.emplace_back(e->d_name);
    } else if (::unlinkat(fd, e->d_name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return folders;
}

}  // namespace

bool remove_tree(const std::string& path) {
  struct stat st {};
  // A path that is already gone counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  ::chmod(path.c_str(), kOwnerAll);
  int fd = ::open(path.c_str(), kOpenFolder);
  if (fd < 0) return false;
  // The folders entered from the root down to the one open as `fd`, each with the folders in it
  // still to be removed. Only names are kept: going up is through "..".
  struct Level {
    std::string name;
    std::vector<std::string> pending;
  };
  bool ok = true;
  std::vector<Level> levels;
  levels.push_back({"", remove_files_in(fd, ok)});
  for (;;) {
    Level& level = levels.back();
    if (!level.pending.empty()) {
      std::string name = std::move(level.pending.back());
      level.pending.pop_back();
      ::fchmodat(fd, name.c_str(), kOwnerAll, 0);
      // A sub-folder that cannot be opened stays and makes the result false. The walk goes on with
      // its siblings.
      const int next = ::openat(fd, name.c_str(), kOpenFolder);
      if (next < 0) {
        ok = false;
        continue;
      }
      ::close(fd);
      fd = next;
      std::vector<std::string> inner = remove_files_in(fd, ok);
      levels.push_back({std::move(name), std::move(inner)});
      continue;
    }
    // Only the root level is left with nothing pending, and the root itself goes by path through
    // rmdir below.
    if (levels.size() == 1) break;
    // The walk goes up through ".." first, then removes the finished folder from its parent by the
    // name its level kept.
    const int parent = ::openat(fd, "..", kOpenFolder);
    ::close(fd);
    fd = parent;
    if (fd < 0) return false;
    if (::unlinkat(fd, level.name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    levels.pop_back();
  }
  ::close(fd);
  return ::rmdir(path.c_str()) == 0 && ok;
}

TempTree::TempTree(std::string_view prefix, std::string_view base) {
  const std::filesystem::path folder =
      base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
  // mkdtemp fills the trailing six X characters in place, so `pattern` ends up holding the path of
  // the folder it made.
  std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                             std::strerror(errno));
  }
  root_ = std::move(pattern);
}

TempTree::~TempTree() {
  remove_tree(root_);
}

std::string TempTree::path(std::string_view rel) const {
  if (rel.empty()) return root_;
  std::string full = root_;
  full += '/';
  full += rel;
  return full;
}

std::string TempTree::add(std::string_view rel, std::string_view contents) const {
  if (!rel.empty() && rel.back() == '/') {
    std::string full = path(rel.substr(0, rel.size() - 1));
    std::filesystem::create_directories(full);
    return full;
  }
  std::string full = path(rel);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return full;
}

void TempTree::add_all(std::initializer_list<std::string_view> entries) const {
  for (std::string_view entry : entries) add(entry);
}

std::string TempTree::link(std::string_view rel, std::string_view target) const {
  std::string full = path(rel);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::filesystem::create_symlink(std::filesystem::path(target), full);
  return full;
}

void TempTree::set_mtime(std::string_view rel, long long seconds) const {
  // Both entries get the same seconds and zero nanoseconds. Flags 0 make utimensat follow a link
  // at `rel`.
  timespec times[2]{};
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
}

}  // namespace testing_support
