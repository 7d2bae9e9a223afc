#include "common/text/white_space.h"

#include "common/text/utf8.h"

namespace text {
namespace {

// Every white-space character is at most three bytes long in UTF-8.
constexpr std::size_t kMaxWhiteSpaceLength = 3;

// Length of the white-space character that ends s, or 0 when s does not end with one.
std::size_t white_space_suffix(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t len = 1; len <= kMaxWhiteSpaceLength && len <= n; ++len) {
    const auto b = static_cast<unsigned char>(s[n - len]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: the character starts further back
    const Decoded d = decode(s, n - len);
    return d.valid && d.length == len && is_white_space(d.code_point) ? len : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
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

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode(s, i);
    if (!d.valid || !is_white_space(d.code_point)) break;
    i += d.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  while (const std::size_t len = white_space_suffix(s)) s.remove_suffix(len);
  return s;
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

bool is_blank(std::string_view s) {
  return trim_start(s).empty();
}

}  // namespace text
