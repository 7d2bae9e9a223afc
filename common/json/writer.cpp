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

// The fewest digits that read back to the same double (the shortest scientific form gives them),
// laid out as a reader of JSON expects to see them: plain decimal for magnitudes from 1e-5 up to
// 1e16, a whole value with ".0" so it reads back as a double; otherwise the digits with an
// exponent that has neither "+" nor leading zeros.
void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // ["-"] lead ["." rest] "e" ("+" | "-") exponent
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  const char lead = text.front();
  const std::string_view rest = e > 1 ? text.substr(2, e - 2) : std::string_view();
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (d == 0) {
    out += "0.0";
  } else if (exponent < -5 || exponent >= 16) {
    out += lead;
    if (!rest.empty()) {
      out += '.';
      out += rest;
    }
    out += 'e';
    write_integer(out, exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += lead;
    out += rest;
  } else {
    // `exponent` digits of `rest` stand before the point, padded with zeros when it has fewer.
    const auto before = static_cast<std::size_t>(exponent);
    out += lead;
    if (rest.size() <= before) {
      out += rest;
      out.append(before - rest.size(), '0');
      out += ".0";
    } else {
      out += rest.substr(0, before);
      out += '.';
      out += rest.substr(before);
    }
  }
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
