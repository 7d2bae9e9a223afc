// The matcher text of a path: the units that the matcher ranks and counts positions in.
#include <utf8proc.h>

#include "path-search/src/lib/walk/walker.h"

namespace pathsearch {

MatcherText matcher_text(std::string_view s) {
  MatcherText out;
  bool ascii = true;
  for (std::size_t i = 0; i < s.size() && ascii; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    ascii = c < 0x80 && !(c == '\r' && i + 1 < s.size() && s[i + 1] == '\n');
  }
  if (ascii) {
    out.bytes = std::string(s);
    return out;
  }
  out.ascii = false;
  out.chars.reserve(s.size());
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
      out.chars.push_back(cp);
    } else if (prev == U'\r' && cp == U'\n' && out.chars.back() == U'\r') {
      // "\r\n" is one cluster; it counts as a line feed.
      out.chars.back() = U'\n';
    }
    first = false;
    prev = cp;
  }
  return out;
}

void fill_match_column(std::string_view relative_path, MatcherText& column0) {
  column0 = matcher_text(relative_path);
}

}  // namespace pathsearch
