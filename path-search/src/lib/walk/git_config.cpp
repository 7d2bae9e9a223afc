/*
 * Works out where the user's global git excludes file is, and reads whole files for the walk.
 * global_excludes_path tries HOME/.gitconfig, then <config>/git/config, parsing each with
 * excludes_file_setting, and falls back to <config>/git/ignore. Each config file is read through
 * read_file.
 */
#include "path-search/src/lib/walk/git_config.h"

#include "common/platform/join_path.h"
#include "common/platform/read_file.h"

namespace pathsearch {
namespace {

// '\n' is absent because lines are split on it first; '\r' is here so CRLF line ends are trimmed.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only ASCII capitals, so "ExcludesFile" equals "excludesfile".
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> excludes_file_setting(std::string_view config, std::string_view home) {
  while (!config.empty()) {
    const std::size_t nl = config.find('\n');
    std::string_view line = trim(config.substr(0, nl));
    // A last line without '\n' consumes the rest, which ends the loop.
    config.remove_prefix(nl == std::string_view::npos ? config.size() : nl + 1);
    const std::size_t eq = line.find('=');
    // Section headers and lines without "=" are skipped, so the key counts in any section.
    if (eq == std::string_view::npos || !iequals(trim(line.substr(0, eq)), "excludesfile")) {
      continue;
    }
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // An empty value, such as a bare pair of quotes, is skipped, so a later line can still name a
    // file.
    if (value.empty()) continue;
    // With home "/h", "~/ig" becomes "/h" joined with "ig".
    if (value.starts_with("~/")) return platform::join_path(home, value.substr(2));
    return std::string(value);
  }
  return std::nullopt;
}

std::string global_excludes_path(const char* home, const char* xdg_config_home) {
  const std::string_view h = home ? home : "";
  if (!h.empty()) {
    if (auto text = read_file(platform::join_path(h, ".gitconfig"))) {
      if (auto path = excludes_file_setting(text.value(), h)) return *path;
    }
  }
  std::string config;
  if (xdg_config_home && *xdg_config_home) {
    config = xdg_config_home;
  } else if (!h.empty()) {
    config = platform::join_path(h, ".config");
  } else {
    return "";
  }
  if (auto text = read_file(platform::join_path(config, "git/config"))) {
    if (auto path = excludes_file_setting(text.value(), h)) return *path;
  }
  // This path is returned without checking that the file exists.
  return platform::join_path(config, "git/ignore");
}

common::Result<std::string, int> read_file(const std::string& path, int dir_fd) {
  // Regular files only, so that a FIFO in place of an ignore file cannot stall the walk.
  std::string out;
  const int failed = platform::read_file(path.c_str(), out, platform::Accept::RegularFile, dir_fd,
                                         platform::Opening::Gated);
  if (failed != 0) return common::Failure(failed);
  return out;
}

}  // namespace pathsearch
