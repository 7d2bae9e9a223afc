// The Unicode text operations the helper uses on UTF-8 text: White_Space trimming and splitting
// into words, over the shared text helpers.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "common/text/utf8.h"
#include "common/text/white_space.h"

namespace sessions {

inline bool is_white_space(char32_t c) {
  return text::is_white_space(c);
}
inline std::string_view trim_white_space(std::string_view s) {
  return text::trim(s);
}
inline std::string_view trim_white_space_start(std::string_view s) {
  return text::trim_start(s);
}
inline bool is_blank(std::string_view s) {
  return text::is_blank(s);
}

// Decodes the character at `pos` of UTF-8 text and advances `pos` past it.
inline char32_t decode_at(std::string_view s, std::size_t& pos) {
  text::Decoded d = text::decode(s, pos);
  pos += d.length;
  return d.code_point;
}

// Calls `piece` for each run of non-white-space characters of `text`, in order. A `piece` that
// returns bool stops the walk by returning false.
template <class F>
void for_each_word(std::string_view text, F&& piece) {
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
  while (pos < text.size()) {
    std::size_t at = pos;
    if (is_white_space(decode_at(text, pos))) {
      if (start != std::string_view::npos && !take(text.substr(start, at - start))) return;
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) take(text.substr(start));
}

}  // namespace sessions
