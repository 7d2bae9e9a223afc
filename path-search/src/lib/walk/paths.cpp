// Component-wise path helpers of the walk.
#include "path-search/src/lib/walk/paths.h"

namespace pathsearch {
namespace {

// Walks the components of a path the way a path library does: a leading "/" is a component
// of its own; empty components and "." components are dropped, except a "." that begins a
// relative path. `end` is where the text after the current component begins.
class Components {
 public:
  explicit Components(std::string_view path) : path_(path) {
    if (path_.starts_with("/") || path_ == "." || path_.starts_with("./")) {
      lead_ = true;
    }
  }
  bool next(std::string_view& name) {
    if (lead_) {
      lead_ = false;
      name = path_.substr(0, 1);
      end_ = 1;
      return true;
    }
    std::size_t i = end_;
    for (;;) {
      while (i < path_.size() && path_[i] == '/') ++i;
      if (i >= path_.size()) return false;
      std::size_t e = path_.find('/', i);
      if (e == std::string_view::npos) e = path_.size();
      name = path_.substr(i, e - i);
      i = e;
      if (name != ".") {
        end_ = e;
        return true;
      }
    }
  }
  std::size_t end() const { return end_; }

 private:
  std::string_view path_;
  std::size_t end_ = 0;
  bool lead_ = false;
};

}  // namespace

std::optional<std::string_view> strip_root(std::string_view path, std::string_view root,
                                           std::size_t& depth) {
  Components want(root);
  Components have(path);
  std::string_view w;
  std::string_view h;
  depth = 0;
  while (want.next(w)) {
    if (!have.next(h) || h != w) return std::nullopt;
    ++depth;
  }
  std::string_view tail = path.substr(depth == 0 ? 0 : have.end());
  if (depth == 0 && tail.starts_with("/")) return std::nullopt;
  for (;;) {
    if (tail.starts_with("/")) {
      tail.remove_prefix(1);
    } else if (tail == "." || tail.starts_with("./")) {
      tail.remove_prefix(1);
    } else {
      break;
    }
  }
  for (;;) {
    if (tail.ends_with("/")) {
      tail.remove_suffix(1);
    } else if (tail == "." || tail.ends_with("/.")) {
      tail.remove_suffix(1);
    } else {
      break;
    }
  }
  return tail;
}

}  // namespace pathsearch
