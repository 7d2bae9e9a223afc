#include "path-search/src/lib/walk/overrides.h"

#include "path-search/src/lib/walk/paths.h"

namespace pathsearch {
namespace {

// Why a glob cannot be used, or "" when it can: a class without its closing "]" or a
// trailing lone "\" would silently match nothing.
std::string glob_problem(std::string_view g) {
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] == '\\') {
      if (i + 1 == g.size()) return "dangling '\\'";
      ++i;
    } else if (g[i] == '[') {
      std::size_t j = i + 1;
      if (j < g.size() && (g[j] == '!' || g[j] == '^')) ++j;
      if (j < g.size() && g[j] == ']') ++j;  // a leading "]" is a member
      for (; j < g.size() && g[j] != ']'; ++j) {
        if (g[j] == '\\')
          ++j;
        else if (g[j] == '[' && j + 1 < g.size() && g[j + 1] == ':') {
          const std::size_t close = g.find(":]", j + 2);
          if (close != std::string_view::npos) j = close + 1;
        }
      }
      if (j >= g.size()) return "unclosed character class; missing ']'";
      i = j;
    }
  }
  return "";
}

}  // namespace

OverrideBuild build_override_set(std::string_view root, const std::vector<std::string>& globs) {
  if (root.starts_with("./")) root.remove_prefix(2);
  IgnoreFile file;
  bool has_whitelist = false;
  for (const std::string& glob : globs) {
    const std::string problem = glob_problem(glob);
    if (!problem.empty()) {
      return OverrideBuild{nullptr, "error parsing glob '" + glob + "': " + problem};
    }
    std::string_view line = glob;
    const bool exclude = line.starts_with("!");
    if (exclude) line.remove_prefix(1);
    IgnorePattern p;
    if (!parse_ignore_line(line, p)) continue;  // blank or a comment: no glob
    // Stored as ignore rules: an exclusion ignores, a whitelist glob is a negated rule.
    p.negated = !exclude;
    has_whitelist = has_whitelist || !exclude;
    file.add(std::move(p));
  }
  return OverrideBuild{
      std::make_shared<const OverrideSet>(std::string(root), std::move(file), has_whitelist), ""};
}

IgnoreMatch OverrideSet::match(std::string_view path, bool is_dir) const {
  // The root was stored without a leading "./"; paths of a root written "./src" have one.
  while (path.starts_with("./")) path.remove_prefix(2);
  std::size_t depth = 0;
  const std::optional<std::string_view> rel = strip_root(path, root_, depth);
  // A path outside the root (a further root elsewhere) is matched on its whole text.
  std::string_view r = rel ? *rel : path;
  while (!rel && r.starts_with("/")) r.remove_prefix(1);
  const IgnoreMatch m = globs_.match(r, is_dir);
  if (m == IgnoreMatch::kNone && has_whitelist_ && !is_dir) return IgnoreMatch::kIgnore;
  return m;
}

}  // namespace pathsearch
