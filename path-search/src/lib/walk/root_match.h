// Which root a path belongs to, compared component by component, and its path below that root.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pathsearch {

// The root an entry belongs to and its path relative to that root.
struct RootMatch {
  std::size_t root_index = 0;
  std::string relative;  // "" for the root itself
  bool operator==(const RootMatch&) const = default;
};

// The deepest root that contains `path` component by component (the first of equally deep
// ones), and the rest of the path below it. Nothing when no root contains the path or when the
// rest is not valid UTF-8. Reads no file.
std::optional<RootMatch> get_file_path(std::string_view path,
                                       const std::vector<std::string>& roots);

// What `get_file_path` finds, without a copy: the index of the deepest root that contains
// `path` and the rest of the path below it, a view into `path`.
struct RootView {
  std::size_t root_index = 0;
  std::string_view relative;
};
std::optional<RootView> find_root(std::string_view path, const std::vector<std::string>& roots);

// `find_root` for the entries of one folder, worked out once for the folder instead of once
// per entry. An entry's path is the folder's path, a "/" (unless that ends with one) and a
// name, so the roots that contain it are those that contain the folder, and those that are the
// entry itself (nested roots), which are deeper than any of the first kind.
class FolderRoots {
 public:
  // `folder`: a folder's path as walked.
  void reset(std::string_view folder, const std::vector<std::string>& roots);

  // What `find_root(path, roots).relative` is, for `path` = the folder's path joined with
  // `name` (a name of the folder's entries, valid UTF-8); nothing when no root contains it.
  std::optional<std::string_view> relative(std::string_view path, std::string_view name) const;

  // Whether the folder's own relative path is matched as its bytes (see is_ascii_matcher_text);
  // an entry's then is too when its name is.
  bool ascii() const { return ascii_; }

 private:
  bool contained_ = false;     // some root contains the folder
  std::size_t rel_begin_ = 0;  // where the folder's relative path begins in its path
  bool rel_empty_ = true;      // the folder is a root: its entries' relative paths are names
  bool ascii_ = true;
  std::vector<std::string> root_names_;  // entries of the folder that are roots themselves
};

}  // namespace pathsearch
