// The full Unicode lowercase mapping (not case folding): U+0130 becomes "i" + U+0307, and a
// capital sigma at the end of a word becomes the final form U+03C2.
#pragma once

#include <string>
#include <string_view>

namespace text {

// s (UTF-8) in lower case, with the root locale's rules. Bytes that are not well-formed UTF-8
// are copied unchanged.
std::string to_lower(std::string_view s);

}  // namespace text
