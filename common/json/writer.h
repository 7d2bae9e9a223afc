// Compact and pretty JSON writers.
//
// Strings: only '"', '\\' and U+0000..U+001F are escaped (\b \t \n \f \r, others as \u00xx with
// lower-case hex); everything else, '/' and U+007F and non-ASCII included, is written as is.
// Numbers: integers in plain decimal; doubles in the shortest form that reads back to the same
// double and still reads back as a double (a whole value gets ".0"). Non-finite doubles are
// written as null. Objects are written in their (ascending byte) key order.
#pragma once

#include <string>
#include <string_view>

#include "common/json/value.h"

namespace json {

void write_string(std::string& out, std::string_view s);  // quoted and escaped
void write_double(std::string& out, double d);
void write_compact(std::string& out, const Value& v);
std::string to_compact(const Value& v);
// Two-space indentation, one member or element per line, ": " after keys, "{}" / "[]" when empty.
// No trailing line feed.
void write_pretty(std::string& out, const Value& v);
std::string to_pretty(const Value& v);

}  // namespace json
