// Joining a name to a folder's path.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `base` joined with `name`: one "/" between them unless `base` is empty or already ends with
// one. A `name` that starts with "/" is still appended: it never replaces `base`.
inline std::string join_path(std::string_view base, std::string_view name) {
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out.append(base);
  if (!base.empty() && base.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace platform
