#include "common/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/json/stream_writer.h"

namespace json {
namespace {

// Whether one of the eight bytes at `p` must be escaped: below 0x20, '"' or '\\'. Each test sets
// the high bit of a byte that matches, and of another byte only through the borrow of a lower
// byte that matches, so the answer for the whole word is exact.
bool any_to_escape(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return (below_space | has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\'))) != 0;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Paths and texts rarely need an escape: pass over eight plain bytes at a time.
    while (s.size() - i >= 8 && !any_to_escape(s.data() + i)) i += 8;
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (!needs_escape(b)) continue;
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
  StreamWriter(out).value(v);
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

void write_pretty(std::string& out, const Value& v) {
  StreamWriter(out, Layout::Pretty).value(v);
}

std::string to_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v);
  return out;
}

}  // namespace json
