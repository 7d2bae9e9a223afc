// The matcher text of a path: the units that the matcher ranks and counts positions in.
#include "path-search/src/lib/matcher_text.h"

#include "common/text/grapheme.h"
#include "common/text/utf8.h"

namespace pathsearch {

bool is_ascii_matcher_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) return false;
  }
  return true;
}

void append_matcher_units(std::string_view s, std::u32string& out) {
  text::ClusterUnits units;
  char32_t prev = 0;
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode(s, i);  // ill-formed bytes count as U+FFFD
    i += d.length;
    const char32_t cp = d.code_point;
    if (!units.push(cp, out) && prev == U'\r' && cp == U'\n' && out.back() == U'\r') {
      // "\r\n" is one cluster; it counts as a line feed.
      out.back() = U'\n';
    }
    prev = cp;
  }
  units.finish(out);
}

MatcherText matcher_text(std::string_view s) {
  MatcherText out;
  if (is_ascii_matcher_text(s)) {
    out.bytes = std::string(s);
    return out;
  }
  out.ascii = false;
  out.chars.reserve(s.size());
  append_matcher_units(s, out.chars);
  return out;
}

}  // namespace pathsearch
