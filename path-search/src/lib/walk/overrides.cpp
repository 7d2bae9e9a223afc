#include "path-search/src/lib/walk/overrides.h"

#include "path-search/src/lib/walk/paths.h"

namespace pathsearch {

common::Result<std::shared_ptr<const OverrideSet>> build_override_set(
    std::string_view root, const std::vector<std::string>& globs) {
  if (root.starts_with("./")) root.remove_prefix(2);
  IgnoreFile file;
  bool has_whitelist = false;
  for (const std::string& glob : globs) {
    std::string_view line = glob;
    const bool exclude = line.starts_with("!");
    if (exclude) line.remove_prefix(1);
    IgnorePattern p;
    if (!parse_ignore_line(line, p)) continue;  // blank or a comment: no glob
    // The same compiled glob that matches decides what is rejected: a malformed class or a
    // trailing lone "\" would silently match nothing.
    if (!p.problem.empty()) {
      return common::Failure("error parsing glob '" + glob + "': " + p.problem);
    }
    // Stored as ignore rules: an exclusion ignores, a whitelist glob is a negated rule.
    p.negated = !exclude;
    has_whitelist = has_whitelist || !exclude;
    file.add(std::move(p));
  }
  return std::make_shared<const OverrideSet>(std::string(root), std::move(file), has_whitelist);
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
  if (m == IgnoreMatch::None && has_whitelist_ && !is_dir) return IgnoreMatch::Ignore;
  return m;
}

}  // namespace pathsearch
