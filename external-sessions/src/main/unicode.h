// The few Unicode text operations the helper needs on UTF-8 text: White_Space trimming and
// splitting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sessions {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` (valid UTF-8) without white space at either end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
// True when `text` (valid UTF-8) holds nothing but white space.
bool is_blank(std::string_view text);

// Calls `piece` for each run of non-white-space characters of `text` (valid UTF-8), in order.
template <class F>
void for_each_word(std::string_view text, F&& piece);

// Decodes the character at `pos` of valid UTF-8 text and advances `pos` past it.
char32_t decode_at(std::string_view text, std::size_t& pos);

template <class F>
void for_each_word(std::string_view text, F&& piece) {
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = decode_at(text, pos);
    if (is_white_space(c)) {
      if (start != std::string_view::npos) piece(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) piece(text.substr(start));
}

}  // namespace sessions
