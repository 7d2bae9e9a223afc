// Which root a walked path belongs to.
#include "path-search/src/lib/walk/root_match.h"

#include "common/text/utf8.h"
#include "path-search/src/lib/matcher_text.h"
#include "path-search/src/lib/walk/paths.h"

namespace pathsearch {

// Picks, for a walked path, the root that contains it component by component and the path below
// that root. find_root tries every root with strip_root and keeps the deepest match.
// FolderRoots::reset does this once per folder and notes which roots are direct entries of it, so
// relative() answers each entry by slicing its path. get_file_path copies find_root's view into an
// owned string.
std::optional<RootView> find_root(std::string_view path, const std::vector<std::string>& roots) {
  std::optional<std::size_t> best;
  std::size_t best_depth = 0;
  std::string_view best_rest;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::size_t depth = 0;
    const auto rest = strip_root(path, roots[i], depth);
    if (!rest) continue;
    // Strict ">" keeps the earlier of equally deep roots; for "src/lib/x", root "src/lib" (depth
    // 2, rest "x") beats "src".
    if (!best || depth > best_depth) {
      best = i;
      best_depth = depth;
      best_rest = *rest;
    }
  }
  if (!best || !text::is_valid_utf8(best_rest)) return std::nullopt;
  return RootView{*best, best_rest};
}

void FolderRoots::reset(std::string_view folder, const std::vector<std::string>& roots) {
  const std::optional<RootView> found = find_root(folder, roots);
  contained_ = found.has_value();
  rel_empty_ = !found || found->relative.empty();
  // An entry's path begins with the folder's path, so this offset also slices each entry's path.
  rel_begin_ = found ? static_cast<std::size_t>(found->relative.data() - folder.data()) : 0;
  ascii_ = !found || is_ascii_matcher_text(found->relative);
  root_names_.clear();
  for (const std::string& root : roots) {
    std::size_t depth = 0;
    const auto below = strip_root(root, folder, depth);
    // Only roots one component below the folder, its own entries, are kept.
    if (below && !below->empty() && below->find('/') == std::string_view::npos) {
      root_names_.emplace_back(*below);
    }
  }
}

std::optional<std::string_view> FolderRoots::relative(std::string_view path,
                                                      std::string_view name) const {
  for (const std::string& root_name : root_names_) {
    if (root_name == name) return std::string_view();
  }
  if (!contained_) return std::nullopt;
  // The folder is a root, so an entry's relative path is its name, taken from the path's end.
  return rel_empty_ ? path.substr(path.size() - name.size()) : path.substr(rel_begin_);
}

std::optional<RootMatch> get_file_path(std::string_view path,
                                       const std::vector<std::string>& roots) {
  const std::optional<RootView> found = find_root(path, roots);
  if (!found) return std::nullopt;
  return RootMatch{found->root_index, std::string(found->relative)};
}

}  // namespace pathsearch
