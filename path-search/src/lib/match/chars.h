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

CharClass ascii_class(unsigned char c);
CharClass char_class(char32_t c);

// Case folding of one code point (simple lowercase; final sigma folds with sigma).
char32_t fold_char(char32_t c);

// The code point without its diacritics: canonical decomposition with combining marks dropped,
// when that leaves exactly one code point; otherwise the code point itself (é -> e, but a Hangul
// syllable or a lone mark stays as it is).
char32_t strip_diacritics(char32_t c);

}  // namespace pathsearch::match
