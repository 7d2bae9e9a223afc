/*
 * The out-of-line parts of the streaming writer: line breaks of the pretty layout, keys that need
 * escaping or a spaced colon, the scalars, and whole Values written by recursing through the same
 * open, key and close calls a caller makes by hand.
 */
#include "common/json/stream_writer.h"

#include <cstdint>

namespace json {

void StreamWriter::new_line() {
  out_ += '\n';
  // Two spaces per open container: at depth 3 the line feed is followed by six spaces.
  out_.append(depth_ * 2, ' ');
}

void StreamWriter::escaped_key(std::string_view name) {
  separate();
  write_string(out_, name);
  // key() sets after_key_ once this returns, so the value that follows writes no separator of its
  // own.
  out_ += layout_ == Layout::Pretty ? ": " : ":";
}

void StreamWriter::null() {
  before_value();
  out_ += "null";
}

void StreamWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void StreamWriter::number(double d) {
  before_value();
  write_double(out_, d);
}

void StreamWriter::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      null();
      break;
    case Kind::Bool:
      boolean(v.as_bool());
      break;
    case Kind::Int:
    case Kind::UInt: {
      std::uint64_t u;
      std::int64_t i;
      // A non-negative integer takes the unsigned path; a negative one fails get_u64 and is
      // written through get_i64.
      if (v.get_u64(u)) {
        integer(u);
      } else if (v.get_i64(i)) {
        integer(i);
      }
      break;
    }
    case Kind::Double:
      number(v.as_double());
      break;
    case Kind::String:
      string(v.as_string());
      break;
    case Kind::List:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      end_array();
      break;
    case Kind::Map:
      begin_object();
      // Members come out in the map's ascending byte order of keys.
      for (const auto& [name, member] : v.as_object()) {
        key(name);
        value(member);
      }
      end_object();
      break;
  }
}

}  // namespace json
