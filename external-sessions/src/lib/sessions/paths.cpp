/*
 * Takes paths apart as raw bytes, with no file-system access: file_name finds the last component
 * after strip_tail, and the extension and stem split that name at its last dot. The views returned
 * point into the caller's path.
 */
#include "external-sessions/src/lib/sessions/paths.h"

#include "common/text/utf8.h"

namespace sessions {
namespace {

// The path without trailing slashes and without trailing "." components, which name the folder
// before them ("a/b/." names b).
std::string_view strip_tail(std::string_view path) {
  // Repeats because dropping a "." can expose more slashes: "a/b/./" becomes "a/b/.", then "a/b/",
  // then "a/b".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return {};
    // Only the dot goes here; the slash left behind is removed on the next round.
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    return path;
  }
}

}  // namespace

std::string_view file_name(std::string_view path) {
  path = strip_tail(path);
  if (path.empty() || path == "/") return {};
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  return name;
}

std::optional<std::string_view> file_extension(std::string_view path) {
  std::string_view name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view path) {
  std::string_view name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string replace_extension(std::string_view path, std::string_view extension) {
  std::string_view name = file_name(path);
  // Paths such as "/" or "a/.." have no name to extend and come back unchanged.
  if (name.empty()) return std::string(path);
  // `name` points into `path`: everything up to the end of the stem stays.
  std::size_t name_start = static_cast<std::size_t>(name.data() - path.data());
  std::string_view stem = file_stem(path);
  std::string out(path.substr(0, name_start + stem.size()));
  out += '.';
  out += extension;
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  return text::to_utf8_lossy(bytes);
}

}  // namespace sessions
