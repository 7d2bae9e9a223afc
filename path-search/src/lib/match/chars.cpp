/*
 * Gives each code point its matcher class, case fold and diacritic-free form, using the ASCII
 * table below 0x80 and utf8proc's Unicode data above it.
 */
#include "path-search/src/lib/match/chars.h"

#include <utf8proc.h>

namespace pathsearch::match {

CharClass char_class(char32_t c) {
  if (c < 0x80) return ascii_class(static_cast<unsigned char>(c));
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LT:
      return CharClass::Upper;
    case UTF8PROC_CATEGORY_LL:
      return CharClass::Lower;
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return CharClass::Letter;
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return CharClass::Digit;
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return CharClass::Whitespace;
    default:
      // U+0085 (next line) is a control character, so utf8proc reports no space category; it
      // counts as whitespace like the ASCII controls tab through carriage return.
      return c == 0x85 ? CharClass::Whitespace : CharClass::NonWord;
  }
}

char32_t fold_char(char32_t c) {
  if (c < 0x80) return ascii_lower(c);
  // ς is already lowercase, so tolower alone would keep it apart from σ.
  if (c == 0x3C2) return 0x3C3;  // final sigma
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t strip_diacritics(char32_t c) {
  if (c < 0xC0) return c;  // nothing below U+00C0 decomposes
  utf8proc_int32_t out[8];
  int last_boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(c), out, 8,
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK), &last_boundclass);
  // é (U+00E9) decomposes to e plus U+0301; STRIPMARK drops the mark, so n == 1 gives 'e'. An
  // error or several code points keep c.
  return n == 1 ? static_cast<char32_t>(out[0]) : c;
}

}  // namespace pathsearch::match
