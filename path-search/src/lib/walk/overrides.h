// Override globs of a walk: matched before every ignore file. A glob that begins with "!"
// excludes what it matches; any other glob whitelists what it matches, and once there is one
// whitelisting glob, files that match none of them are left out.
#pragma once

#include <string>
#include <string_view>

#include "path-search/src/lib/walk/gitignore.h"
#include "path-search/src/lib/walk/walker.h"

namespace pathsearch {

class OverrideSet {
 public:
  OverrideSet(std::string root, IgnoreFile globs, bool has_whitelist)
      : root_(std::move(root)), globs_(std::move(globs)), has_whitelist_(has_whitelist) {}

  // kIgnore: leave `path` out; kWhitelist: keep it whatever the ignore files say; kNone: the
  // ignore files decide.
  IgnoreMatch match(std::string_view path, bool is_dir) const;

 private:
  std::string root_;
  IgnoreFile globs_;  // stored with the sense flipped: an exclusion is an ignore rule
  bool has_whitelist_ = false;
};

}  // namespace pathsearch
