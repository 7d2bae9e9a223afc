/*
 * Appends a text, then pads it with spaces to a column width counted in characters.
 */
#include "common/text/padding.h"

#include "common/text/utf8.h"

namespace text {

void append_padded(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  const std::size_t chars = char_count(s);
  if (chars < width) out.append(width - chars, ' ');
}

}  // namespace text
