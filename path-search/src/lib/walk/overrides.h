// Override globs of a walk: matched before every ignore file. A glob that begins with "!"
// excludes what it matches; any other glob whitelists what it matches, and once there is one
// whitelisting glob, files that match none of them are left out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.h"
#include "path-search/src/lib/walk/gitignore.h"

namespace pathsearch {

// Exclusion globs (gitignore syntax) that a walk applies before any ignore file: a path that
// matches one of them is left out. Built once, shared read-only by all walk threads.
class OverrideSet {
 public:
  OverrideSet(std::string root, IgnoreFile globs, bool has_whitelist)
      : root_(std::move(root)), globs_(std::move(globs)), has_whitelist_(has_whitelist) {}

  // Ignore: leave `path` out; Whitelist: keep it whatever the ignore files say; None: the
  // ignore files decide.
  IgnoreMatch match(std::string_view path, bool is_dir) const;

 private:
  std::string root_;
  IgnoreFile globs_;  // stored with the sense flipped: an exclusion is an ignore rule
  bool has_whitelist_ = false;
};

// Builds the override set rooted at `root` (a leading "./" is ignored) from `globs` as given
// (the session passes "!" followed by each exclusion pattern). Fails with a message when a glob
// is rejected.
common::Result<std::shared_ptr<const OverrideSet>> build_override_set(
    std::string_view root, const std::vector<std::string>& globs);

}  // namespace pathsearch
