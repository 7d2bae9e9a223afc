// UTF-8 checks, decoding, encoding and lossy conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

struct Decoded {
  char32_t code_point = 0;  // U+FFFD when !valid
  std::size_t length = 0;   // bytes taken: the sequence, or the maximal ill-formed subpart (>= 1)
  bool valid = false;
};

// Decodes the sequence that starts at s[i] (i < s.size()). An ill-formed sequence takes its
// maximal subpart: the longest prefix of a well-formed sequence, at least one byte.
Decoded decode(std::string_view s, std::size_t i);

// True for a byte of the form 10xxxxxx, which continues a sequence instead of starting one.
constexpr bool is_continuation_byte(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The characters of s, counted as the bytes that do not continue a sequence (so each byte of an
// ill-formed sequence that could start one counts as a character of its own).
std::size_t char_count(std::string_view s);

// Length of the longest prefix of s that is all ASCII.
std::size_t ascii_prefix_length(std::string_view s);

// True when s is well-formed UTF-8 (no surrogates, nothing above U+10FFFF, no overlong forms).
bool is_valid_utf8(std::string_view s);

// s with each maximal ill-formed subpart replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view s);

// The code points of s, each maximal ill-formed subpart as one U+FFFD.
std::u32string to_code_points(std::string_view s);

// Appends the UTF-8 form of a Unicode scalar value (surrogates and values above U+10FFFF are
// written as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

}  // namespace text
