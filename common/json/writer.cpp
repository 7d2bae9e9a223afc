#include "common/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace json {
namespace {

void write_integer(std::string& out, auto n) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      break;
    case Kind::Int:
    case Kind::UInt: {
      std::uint64_t u;
      std::int64_t i;
      if (v.get_u64(u)) {
        write_integer(out, u);
      } else if (v.get_i64(i)) {
        write_integer(out, i);
      }
      break;
    }
    case Kind::Double:
      write_double(out, v.as_double());
      break;
    case Kind::String:
      write_string(out, v.as_string());
      break;
    case Kind::List:
    case Kind::Map:
      break;
  }
}

void newline_indent(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void pretty(std::string& out, const Value& v, std::size_t depth) {
  if (v.is_array() && !v.as_array().empty()) {
    out += '[';
    bool first = true;
    for (const Value& item : v.as_array()) {
      if (!first) out += ',';
      first = false;
      newline_indent(out, depth + 1);
      pretty(out, item, depth + 1);
    }
    newline_indent(out, depth);
    out += ']';
  } else if (v.is_object() && !v.as_object().empty()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.as_object()) {
      if (!first) out += ',';
      first = false;
      newline_indent(out, depth + 1);
      write_string(out, key);
      out += ": ";
      pretty(out, member, depth + 1);
    }
    newline_indent(out, depth);
    out += '}';
  } else {
    write_compact(out, v);
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  // A whole value must not read back as an integer.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void write_compact(std::string& out, const Value& v) {
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const Value& item : v.as_array()) {
      if (!first) out += ',';
      first = false;
      write_compact(out, item);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.as_object()) {
      if (!first) out += ',';
      first = false;
      write_string(out, key);
      out += ':';
      write_compact(out, member);
    }
    out += '}';
  } else {
    write_scalar(out, v);
  }
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

void write_pretty(std::string& out, const Value& v) {
  pretty(out, v, 0);
}

std::string to_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v);
  return out;
}

}  // namespace json
