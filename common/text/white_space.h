// Unicode White_Space: the 25 characters U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
#pragma once

#include <string_view>

namespace text {

bool is_white_space(char32_t c);

// s without white space at the start, the end, or both. Bytes that are not well-formed UTF-8
// are not white space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// True when s is empty or holds only white space.
bool is_blank(std::string_view s);

}  // namespace text
