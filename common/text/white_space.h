// Unicode White_Space: the 25 characters U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "common/text/utf8.h"

namespace text {

bool is_white_space(char32_t c);

// s without white space at the start, the end, or both. Bytes that are not well-formed UTF-8
// are not white space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// True when s is empty or holds only white space.
bool is_blank(std::string_view s);

// Calls `piece` for each run of characters of s that are not white space, in order. A `piece`
// that returns bool stops the walk by returning false.
template <class F>
void for_each_word(std::string_view s, F&& piece) {
  auto take = [&](std::string_view word) {
    if constexpr (std::is_same_v<decltype(piece(word)), bool>) {
      return piece(word);
    } else {
      piece(word);
      return true;
    }
  };
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    const Decoded d = decode(s, pos);
    if (is_white_space(d.code_point)) {
      if (start != std::string_view::npos && !take(s.substr(start, pos - start))) return;
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.length;
  }
  if (start != std::string_view::npos) take(s.substr(start));
}

}  // namespace text
