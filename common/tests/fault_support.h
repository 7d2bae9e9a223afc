// Support for the fault tests of the three programs: folder chains deeper than the path length
// limit (made and removed through descriptors), resident memory and thread count of a process,
// and JSON texts nested far deeper than any reader accepts.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "common/testing/temp_tree.h"

namespace fault_testing {

// A chain of `depth` folders named `name` below `base`, made one level at a time through
// descriptors, so it can go far past the path length limit. Removed at the end of the scope the
// same way, by remove_tree(). `leaf` (when not empty) is a file made in the deepest folder.
class DeepChain {
 public:
  DeepChain(const std::string& base, const std::string& name, int depth,
            const std::string& leaf = "")
      : base_(base), name_(name) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
      if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      ++made_;
    }
    if (fd >= 0 && !leaf.empty()) {
      const int file = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (file >= 0) ::close(file);
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepChain() { testing_support::remove_tree(base_ + "/" + name_); }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  int depth() const { return made_; }

 private:
  std::string base_;
  std::string name_;
  int made_ = 0;
};

// A number field of /proc/<pid>/status ("VmRSS:" in KiB, "Threads:"); nothing when unknown.
inline std::optional<long> status_number(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long value = 0;
      if (status >> value) return value;
      return std::nullopt;
    }
    std::getline(status, key);
  }
  return std::nullopt;
}

// `depth` levels of arrays around `inner`: "[[[...inner...]]]".
inline std::string nested_arrays(std::size_t depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace fault_testing
