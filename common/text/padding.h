// Text laid out in columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Appends `s`, then spaces up to `width` characters (counted by char_count); a text of `width`
// characters or more is appended whole.
void append_padded(std::string& out, std::string_view s, std::size_t width);

}  // namespace text
