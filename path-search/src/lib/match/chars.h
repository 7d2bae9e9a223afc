// Per-character facts the matcher needs: case folding, diacritic stripping and the character
// classes that decide boundary bonuses.
#pragma once

#include <cstdint>

namespace pathsearch::match {

// Character classes, ordered so that every class above NonWord is a word character.
enum class CharClass : std::uint8_t { Whitespace, Delimiter, NonWord, Lower, Upper, Letter, Digit };

inline bool is_word(CharClass c) {
  return c > CharClass::NonWord;
}

inline constexpr char32_t ascii_lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

namespace detail {
struct AsciiClasses {
  CharClass of[128];
  constexpr AsciiClasses() : of() {
    for (int c = 0; c < 128; ++c) {
      of[c] = (c >= 'a' && c <= 'z')                   ? CharClass::Lower
              : (c >= 'A' && c <= 'Z')                 ? CharClass::Upper
              : (c >= '0' && c <= '9')                 ? CharClass::Digit
              : c == '/'                               ? CharClass::Delimiter
              : (c == ' ' || (c >= '\t' && c <= '\r')) ? CharClass::Whitespace
                                                       : CharClass::NonWord;
    }
  }
};
inline constexpr AsciiClasses kAsciiClasses;
}  // namespace detail

// Bytes above 0x7F do not occur in ASCII texts; they count as non-word characters.
inline CharClass ascii_class(unsigned char c) {
  return c < 128 ? detail::kAsciiClasses.of[c] : CharClass::NonWord;
}
CharClass char_class(char32_t c);

// Case folding of one code point (simple lowercase; final sigma folds with sigma).
char32_t fold_char(char32_t c);

// The code point without its diacritics: canonical decomposition with combining marks dropped,
// when that leaves exactly one code point; otherwise the code point itself (é -> e, but a Hangul
// syllable or a lone mark stays as it is).
char32_t strip_diacritics(char32_t c);

}  // namespace pathsearch::match
