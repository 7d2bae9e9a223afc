// The matcher text of a path: the unit sequence that the matcher ranks and in which match
// positions are counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pathsearch {

// The unit sequence that the matcher ranks and in which match positions are counted.
// Plain ASCII without a "\r\n" is kept as its bytes (one unit per byte, `ascii` is true and
// `chars` is empty). Anything else holds one code point per extended grapheme cluster in
// `chars` (the first code point of the cluster's composed form, so that a name stored
// decomposed, "e" + U+0301, has the units of the name stored precomposed; "\r\n" becomes one
// '\n'), and `bytes` is empty.
struct MatcherText {
  bool ascii = true;
  std::string bytes;
  std::u32string chars;

  std::size_t size() const { return ascii ? bytes.size() : chars.size(); }
  char32_t at(std::size_t i) const {
    return ascii ? static_cast<char32_t>(static_cast<unsigned char>(bytes[i])) : chars[i];
  }
  bool operator==(const MatcherText&) const = default;
};

// The matcher text of `text` (any bytes; each maximal ill-formed UTF-8 subpart counts as
// one U+FFFD, as everywhere in this program).
MatcherText matcher_text(std::string_view text);

// Whether the matcher text of `text` is its bytes: plain ASCII without a "\r\n".
bool is_ascii_matcher_text(std::string_view text);

// Appends the code points of the matcher text of a text that is not plain ASCII to `out`.
void append_matcher_units(std::string_view text, std::u32string& out);

}  // namespace pathsearch
