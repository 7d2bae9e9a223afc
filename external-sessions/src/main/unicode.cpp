/*
 * Decodes UTF-8 and tests for white space by code point. Both trims step forward from the start
 * one character at a time; trim_white_space also steps back from the end over continuation bytes
 * to test the last character.
 */
#include "external-sessions/src/main/unicode.h"

#include <cstdint>

namespace sessions {

bool is_white_space(char32_t c) {
  // Counts as ASCII white space: the space and 0x09 to 0x0D.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decode_at(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload bits. For E2 82 AC, 2 becomes 0x82, then 0x20AC.
  char32_t c = b0 & (0x7F >> len);
  // A sequence cut short at the end of the text uses only the bytes present.
  for (int i = 1; i < len && pos + i < text.size(); ++i) c = (c << 6) | (byte(pos + i) & 0x3F);
  pos += static_cast<std::size_t>(len);
  return c;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_start(text);
  // Walk back over whole characters: continuation bytes are 10xxxxxx.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_white_space(decode_at(text, pos))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Empty or all-white-space text is blank.
bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

}  // namespace sessions
