/*
 * Reads one whole JSON text through Cursor, and renders a value's kind and content as a short
 * phrase for error messages.
 */
#include "common/json/reader.h"

#include "common/json/writer.h"

namespace json {

ParseResult parse(std::string_view text, const ReadOptions& options) {
  Cursor cursor(text, options);
  Value value;
  // read_value then expect_end; if either fails, the cursor's first recorded error is returned.
  if (cursor.read_value(value) && cursor.expect_end()) return value;
  return common::Failure(cursor.error());
}

// Example: UInt 5 gives "integer `5`"; a string is quoted through write_string.
std::string describe_unexpected(const Value& v) {
  std::string out;
  switch (v.kind()) {
    case Kind::Null:
      return "unit value";
    case Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
    case Kind::UInt:
      out = "integer `";
      write_compact(out, v);
      out += '`';
      return out;
    case Kind::Double:
      out = "floating point `";
      write_double(out, v.as_double());
      out += '`';
      return out;
    case Kind::String:
      out = "string ";
      write_string(out, v.as_string());
      return out;
    case Kind::List:
      return "sequence";
    case Kind::Map:
      return "map";
  }
  return out;
}

}  // namespace json
