#include "path-search/src/lib/walk/gitignore.h"

#include <algorithm>

#include "path-search/src/lib/walk/glob.h"

namespace pathsearch {
namespace {

// Trailing spaces are dropped unless escaped with "\"; the escaping "\" stays, the glob
// matcher reads "\ " as a literal space.
std::string_view trim_trailing_spaces(std::string_view s) {
  std::size_t end = s.size();
  std::size_t keep = 0;  // length up to the last byte that must stay
  for (std::size_t i = 0; i < end; ++i) {
    if (s[i] == '\\' && i + 1 < end) {
      ++i;
      keep = i + 1;
    } else if (s[i] != ' ') {
      keep = i + 1;
    }
  }
  return s.substr(0, keep);
}

std::size_t literal_prefix(std::string_view glob) {
  std::size_t n = 0;
  while (n < glob.size() && !is_glob_special(glob[n])) ++n;
  return n;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension key of a base name or suffix literal: from its last "." on; "" when none.
std::string_view extension_of(std::string_view s) {
  const std::size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : s.substr(dot);
}

std::uint64_t length_bit(std::size_t length) {
  return std::uint64_t{1} << std::min<std::size_t>(length, 63);
}

}  // namespace

bool parse_ignore_line(std::string_view line, IgnorePattern& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return false;
  line = trim_trailing_spaces(line);
  IgnorePattern p;
  if (!line.empty() && line[0] == '!') {
    p.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return false;
  p.basename = line.find('/') == std::string_view::npos;
  if (!p.basename && line[0] == '/') line.remove_prefix(1);
  if (line.empty()) return false;
  p.glob = std::string(line);
  p.literal_prefix = literal_prefix(p.glob);
  p.suffix = p.basename && p.glob.size() > 1 && p.glob[0] == '*' &&
             literal_prefix(std::string_view(p.glob).substr(1)) == p.glob.size() - 1;
  // Like git, the literal head is compared on its own and the glob starts after it, so a "**"
  // right after the head counts as standing at the start of the pattern.
  if (!p.suffix && p.literal_prefix < p.glob.size()) {
    common::Result<Glob> rest = Glob::compile(std::string_view(p.glob).substr(p.literal_prefix));
    if (rest) {
      p.rest = std::move(rest).value();
    } else {
      p.problem = std::move(rest).error();
    }
  }
  out = std::move(p);
  return true;
}

IgnoreFile::IgnoreFile(std::string_view contents) {
  // A byte-order mark at the start of the file is not part of the first pattern.
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
  while (!contents.empty()) {
    const std::size_t nl = contents.find('\n');
    const std::string_view line = contents.substr(0, nl);
    contents.remove_prefix(nl == std::string_view::npos ? contents.size() : nl + 1);
    IgnorePattern p;
    if (parse_ignore_line(line, p)) add(std::move(p));
  }
}

void IgnoreFile::add(IgnorePattern p) {
  const auto index = static_cast<std::uint32_t>(patterns_.size());
  const std::string_view g = p.glob;
  if (p.basename && p.literal_prefix == g.size()) {
    by_name_[p.glob].push_back(index);
    name_lengths_ |= length_bit(g.size());
  } else if (p.suffix && !extension_of(g.substr(1)).empty()) {
    const std::string_view extension = extension_of(g.substr(1));
    by_extension_[std::string(extension)].push_back(index);
    extension_lengths_ |= length_bit(extension.size());
  } else {
    others_.push_back(index);
  }
  patterns_.push_back(std::move(p));
}

bool IgnoreFile::matches(const IgnorePattern& p, std::string_view relative, std::string_view base,
                         bool is_dir) const {
  if (p.dir_only && !is_dir) return false;
  const std::string_view text = p.basename ? base : relative;
  const std::string_view g = p.glob;
  if (p.suffix) return text.size() >= g.size() - 1 && text.ends_with(g.substr(1));
  // The literal head must match before the glob machinery runs.
  if (p.literal_prefix > text.size() ||
      g.compare(0, p.literal_prefix, text, 0, p.literal_prefix) != 0) {
    return false;
  }
  if (p.literal_prefix == g.size()) return text.size() == g.size();
  return p.rest && p.rest->match(text.substr(p.literal_prefix));
}

long IgnoreFile::last_match(std::string_view relative, std::string_view base, bool is_dir) const {
  long best = -1;
  auto scan = [&](const std::vector<std::uint32_t>& list) {
    for (auto it = list.rbegin(); it != list.rend() && static_cast<long>(*it) > best; ++it) {
      if (matches(patterns_[*it], relative, base, is_dir)) {
        best = static_cast<long>(*it);
        break;
      }
    }
  };
  if ((name_lengths_ & length_bit(base.size())) != 0) {
    const auto it = by_name_.find(base);
    if (it != by_name_.end()) scan(it->second);
  }
  if (extension_lengths_ != 0) {
    const std::string_view ext = extension_of(base);
    if (!ext.empty() && (extension_lengths_ & length_bit(ext.size())) != 0) {
      const auto it = by_extension_.find(ext);
      if (it != by_extension_.end()) scan(it->second);
    }
  }
  scan(others_);
  return best;
}

IgnoreMatch IgnoreFile::match(std::string_view relative, bool is_dir) const {
  if (patterns_.empty()) return IgnoreMatch::None;
  const long i = last_match(relative, base_name(relative), is_dir);
  if (i < 0) return IgnoreMatch::None;
  return patterns_[static_cast<std::size_t>(i)].negated ? IgnoreMatch::Whitelist
                                                        : IgnoreMatch::Ignore;
}

}  // namespace pathsearch
