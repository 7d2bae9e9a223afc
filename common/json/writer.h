// The texts of JSON scalars, and the compact and pretty writers of whole values (laid out by the
// streaming writer, stream_writer.h).
//
// Strings: only '"', '\\' and U+0000..U+001F are escaped (\b \t \n \f \r, others as \u00xx with
// lower-case hex); everything else, '/' and U+007F and non-ASCII included, is written as is.
// Numbers: integers in plain decimal; doubles with the fewest digits that read back to the same
// double, in plain decimal when 1e-5 <= |x| < 1e16 (a whole value gets ".0", so it still reads
// back as a double: "100000.0", "0.00001"), otherwise as digits with an exponent without "+" or
// leading zeros ("1e-7", "-2.5e-8", "1e16"). Non-finite doubles are written as null. Objects are
// written in their (ascending byte) key order.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace json {

// The bytes that a JSON string cannot hold as they are.
constexpr bool needs_escape(unsigned char b) {
  return b < 0x20 || b == '"' || b == '\\';
}
void write_string(std::string& out, std::string_view s);  // quoted and escaped
// Any integer type, in plain decimal.
template <std::integral T>
requires(!std::same_as<T, bool>) void write_integer(std::string& out, T n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}
// The one text of a double, used by both writers and by the reader's "floating point `X`".
void write_double(std::string& out, double d);
void write_compact(std::string& out, const Value& v);
std::string to_compact(const Value& v);
// Two-space indentation, one member or element per line, ": " after keys, "{}" / "[]" when empty.
// No trailing line feed.
void write_pretty(std::string& out, const Value& v);
std::string to_pretty(const Value& v);

}  // namespace json
