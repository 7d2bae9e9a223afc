/*
 * Makes paths absolute in two ways: absolute_path works on the text alone, joining a relative path
 * to the current folder and resolving names with a stack, while canonical_path asks the file
 * system through realpath.
 */
#include "common/platform/absolute_path.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/platform/join_path.h"

namespace platform {

std::string absolute_path(std::string_view path) {
  std::string base;
  if (!path.starts_with("/")) {
    char buf[4096];
    // A current folder longer than the buffer also makes getcwd fail, and the result is then
    // empty.
    if (::getcwd(buf, sizeof buf) == nullptr) return "";
    base = buf;
  }
  std::vector<std::string_view> parts;
  const std::string joined = base.empty() ? std::string(path) : join_path(base, path);
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root stays there: "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

std::optional<std::string> canonical_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  // realpath with a null buffer returns memory from malloc, freed here once it has been copied.
  std::free(resolved);
  return out;
}

}  // namespace platform
