// Temporary folder trees for tests: made fresh under a temporary folder, removed with everything
// in them at the end of their scope, however deep they grew and whatever permissions a test took
// away inside them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

class TempTree {
 public:
  // A folder named `prefix` and six random characters, made in `base` (the system's temporary
  // folder when empty). Socket paths have a small length limit: trees that hold sockets pass a
  // short base and prefix. Throws when the folder cannot be made.
  explicit TempTree(std::string_view prefix = "zorvel-test-", std::string_view base = {});
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // `rel` below the root; the root itself when `rel` is empty.
  std::string path(std::string_view rel = {}) const;

  // Makes `rel` and the folders above it: a folder when `rel` ends in "/", otherwise a file that
  // holds `contents` (replacing one that is there). Returns its full path (without that "/").
  std::string add(std::string_view rel, std::string_view contents = {}) const;
  // add() of each entry, files empty.
  void add_all(std::initializer_list<std::string_view> entries) const;
  // A symbolic link at `rel` (folders above it made) that points to `target`, taken as is.
  std::string link(std::string_view rel, std::string_view target) const;
  // Sets the access and modification times of `rel` (seconds since the epoch).
  void set_mtime(std::string_view rel, long long seconds) const;

 private:
  std::string root_;
};

// Removes `path` with everything below it without following links: through descriptors, one
// open at a time, so paths far longer than the system's limit go too, and restoring the
// permissions of each folder before it is entered. False when something stayed.
bool remove_tree(const std::string& path);

}  // namespace testing_support
