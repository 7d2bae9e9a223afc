// The absolute form of a path: by name alone, or as the file system resolves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `path` made absolute against the current folder, with "." and ".." resolved by name (a ".."
// drops the name before it, whatever that is) and repeated "/" collapsed; "/" for the root.
// Empty when the current folder cannot be read.
std::string absolute_path(std::string_view path);

// An absolute path with symbolic links and "." / ".." resolved as the file system does
// (realpath); nothing when some part of it cannot be resolved.
std::optional<std::string> canonical_path(const std::string& path);

}  // namespace platform
