// The matcher text of a path: the units that the matcher ranks and counts positions in.
#include "path-search/src/lib/walk/matcher_text.h"

#include <utf8proc.h>

namespace pathsearch {

bool is_ascii_matcher_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) return false;
  }
  return true;
}

void append_matcher_units(std::string_view s, std::u32string& out) {
  utf8proc_int32_t state = 0;
  char32_t prev = 0;
  bool first = true;
  for (std::size_t i = 0; i < s.size();) {
    utf8proc_int32_t decoded = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + i,
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &decoded);
    // An ill-formed byte counts as one U+FFFD.
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
    const char32_t cp = n > 0 ? static_cast<char32_t>(decoded) : U'\uFFFD';
    if (first || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                                  static_cast<utf8proc_int32_t>(cp), &state)) {
      out.push_back(cp);
    } else if (prev == U'\r' && cp == U'\n' && out.back() == U'\r') {
      // "\r\n" is one cluster; it counts as a line feed.
      out.back() = U'\n';
    }
    first = false;
    prev = cp;
  }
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
