// Component-wise path helpers of the walk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pathsearch {

// The rest of `path` below `root` when the root's components are a prefix of the path's
// (repeated "/", a trailing "/" and inner "." components do not count), trimmed of separators
// and "." components at both ends; `depth` receives the root's number of components.
std::optional<std::string_view> strip_root(std::string_view path, std::string_view root,
                                           std::size_t& depth);

}  // namespace pathsearch
