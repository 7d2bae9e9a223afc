/*
 * Implements the pull cursor over one text: each public operation returns at once once failed_ is
 * set, skips white space through peek(), and advances pos_. frames_ holds one entry per open
 * container with whether its first item is still due, so next_item knows whether a comma must come
 * first; the same stack bounds depth across manual begin_object/begin_array calls, read_value and
 * skip_value. Every error goes through fail_at, which keeps only the first and turns a byte count
 * into line and column. Scalars go through scalar(), where a null out pointer means the value is
 * only checked.
 */
#include "common/json/cursor.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/text/utf8.h"

namespace json {
namespace {

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a byte that is not a hex digit; hex4 reports that as "invalid escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ParseError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Cursor::Cursor(std::string_view text, const ReadOptions& options)
    : text_(text), max_depth_(options.max_depth) {}

int Cursor::peek() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
}

bool Cursor::fail_at(std::size_t consumed, std::string description, bool at_end) {
  // Only the first error is kept; a later call returns false and leaves error_ unchanged.
  if (failed_) return false;
  failed_ = true;
  // The byte at consumed - 1 is the one the error is about; a line feed there still belongs to
  // the line it ends. At the end of the text every line feed counts.
  const std::size_t counted = at_end || consumed == 0 ? consumed : consumed - 1;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < counted; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_ = ParseError{std::move(description), line, consumed - line_start};
  return false;
}

bool Cursor::fail_eof(const char* description) {
  return fail_at(text_.size(), description, true);
}

bool Cursor::fail(std::string description) {
  return fail_at(pos_, std::move(description));
}

// peek() skips white space first, so the error lands on the next significant byte; pos_ + 1 counts
// that byte as consumed.
bool Cursor::fail_at_next(std::string description) {
  return peek() == kEnd ? fail_at(text_.size(), std::move(description), true)
                        : fail_at(pos_ + 1, std::move(description));
}

bool Cursor::enter(bool is_object) {
  // Checked before pushing, so with max_depth 128 the 129th nested bracket fails, with the
  // position of that bracket.
  if (frames_.size() >= max_depth_) return fail_at(pos_ + 1, "recursion limit exceeded");
  // first = true: no comma is expected before the first item.
  frames_.push_back({is_object, true});
  ++pos_;
  return true;
}

bool Cursor::begin_object() {
  if (failed_) return false;
  if (peek() != '{') return fail_at_next("expected `{`");
  return enter(true);
}

bool Cursor::begin_array() {
  if (failed_) return false;
  if (peek() != '[') return fail_at_next("expected `[`");
  return enter(false);
}

// Moves to the next item of the innermost container: true when one follows (the caller reads it),
// false after consuming the closing bracket, or on error.
bool Cursor::next_item(bool is_object) {
  if (failed_) return false;
  // Also catches next_key called while the innermost container is an array, or with no container
  // open.
  if (frames_.empty() || frames_.back().is_object != is_object)
    return fail_at_next("expected value");
  const char close = is_object ? '}' : ']';
  const char* eof = is_object ? "EOF while parsing an object" : "EOF while parsing a list";
  int c = peek();
  // For the first item no comma is consumed; any byte other than the closing bracket is left for
  // the caller, whose read then reports it (a leading ',' gives "expected value").
  if (frames_.back().first) {
    frames_.back().first = false;
    if (c == kEnd) return fail_eof(eof);
  } else if (c == ',') {
    ++pos_;
    c = peek();
    if (c == kEnd) return fail_eof("EOF while parsing a value");
    // A comma directly followed by the closing bracket, as in "[1,]".
    if (c == close) return fail_at(pos_ + 1, "trailing comma");
    return true;
  } else if (c == kEnd) {
    return fail_eof(eof);
  } else if (c != close) {
    return fail_at(pos_ + 1, is_object ? "expected `,` or `}`" : "expected `,` or `]`");
  }
  // Reached for an empty container or when the bracket follows a value: it is consumed and the
  // frame popped, and the false return means "closed", not failure.
  if (c == close) {
    ++pos_;
    frames_.pop_back();
    return false;
  }
  return true;
}

bool Cursor::next_key(std::string& key) {
  if (!next_item(true)) return false;
  if (peek() != '"') return fail_at(pos_ + 1, "key must be a string");
  if (!read_string(key)) return false;
  const int c = peek();
  if (c == kEnd) return fail_eof("EOF while parsing an object");
  if (c != ':') return fail_at(pos_ + 1, "expected `:`");
  ++pos_;
  return true;
}

bool Cursor::has_next_element() {
  return next_item(false);
}

bool Cursor::read_string(std::string& out) {
  if (failed_) return false;
  if (peek() != '"') return fail_at_next("expected `\"`");
  ++pos_;
  return string_body(&out);
}

// The opening quote is already consumed; with out == nullptr the string is validated but not
// copied.
bool Cursor::string_body(std::string* out) {
  if (out) out->clear();
  const std::size_t size = text_.size();
  while (true) {
    // Copy runs of plain printable ASCII in one go.
    const std::size_t start = pos_;
    while (pos_ < size) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      // Stops on the quote, a backslash, a control byte, or any byte of 0x80 and above, which
      // needs UTF-8 checking.
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++pos_;
    }
    if (out) out->append(text_.data() + start, pos_ - start);
    if (pos_ >= size) return fail_eof("EOF while parsing a string");
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      ++pos_;
      return true;
    }
    if (b == '\\') {
      ++pos_;
      if (!escape(out)) return false;
      continue;
    }
    if (b < 0x20) {
      return fail_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A multi-byte sequence is checked by text::decode and, when valid, copied unchanged.
    const text::Decoded d = text::decode(text_, pos_);
    if (!d.valid) return fail_at(pos_ + 1, "invalid unicode code point");
    if (out) out->append(text_.data() + pos_, d.length);
    pos_ += d.length;
  }
}

// Exactly four hex digits, most significant first: "00e9" gives 0xE9.
bool Cursor::hex4(unsigned& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
    const int h = hex_value(text_[pos_]);
    if (h < 0) return fail_at(pos_ + 1, "invalid escape");
    out = out * 16 + static_cast<unsigned>(h);
    ++pos_;
  }
  return true;
}

bool Cursor::escape(std::string* out) {
  if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
  const char c = text_[pos_++];
  char plain;
  switch (c) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      unsigned unit;
      if (!hex4(unit)) return false;
      char32_t cp = unit;
      // A trailing surrogate with no leading one before it.
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return fail_at(pos_, "lone trailing surrogate in hex escape");
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A leading surrogate must be followed at once by the escape of a trailing one.
        for (const char expected : {'\\', 'u'}) {
          if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
          if (text_[pos_] != expected) return fail_at(pos_ + 1, "unexpected end of hex escape");
          ++pos_;
        }
        unsigned low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) {
          return fail_at(pos_, "lone leading surrogate in hex escape");
        }
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out) text::append_utf8(*out, cp);
      return true;
    }
    default:
      return fail_at(pos_, "invalid escape");
  }
  if (out) out->push_back(plain);
  return true;
}

// Called with pos_ on '-' or a digit. Integer digits are accumulated into magnitude with an
// overflow check; digits keep being consumed after overflow so the whole literal is scanned before
// the double path takes over.
bool Cursor::number(Value* out) {
  const std::size_t size = text_.size();
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= size) return fail_eof("EOF while parsing a value");
  std::uint64_t magnitude = 0;
  bool too_big = false;
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero may not be followed by another digit: "01" is rejected at the '1'.
    if (pos_ < size && is_digit(text_[pos_])) return fail_at(pos_ + 1, "invalid number");
  } else if (is_digit(text_[pos_])) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (pos_ < size && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Equivalent to magnitude * 10 + digit > kMax without overflowing. Example:
      // 18446744073709551615 fits, while 18446744073709551616 sets too_big at its last digit.
      if (magnitude > (kMax - digit) / 10) {
        too_big = true;
      } else {
        magnitude = magnitude * 10 + digit;
      }
      ++pos_;
    }
  } else {
    return fail_at(pos_ + 1, "invalid number");
  }
  bool integer = true;
  // Digits after '.' or after the exponent's optional sign: at least one.
  auto digits = [&]() {
    if (pos_ >= size) return fail_eof("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_at(pos_ + 1, "invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
    return true;
  };
  if (pos_ < size && text_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (!digits()) return false;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return false;
  }

  constexpr std::uint64_t kInt64MinMagnitude = std::uint64_t{1} << 63;
  if (integer && !too_big) {
    // "-0" is the integer 0, held like "0".
    if (!negative || magnitude == 0) {
      if (out) *out = Value(magnitude);
      return true;
    }
    // Negative integers down to -(2^63) fit an int64; -9223372036854775809 falls through to the
    // double path.
    if (magnitude <= kInt64MinMagnitude) {
      // -(2^63) has no positive counterpart in int64; compute it in unsigned arithmetic.
      if (out) *out = Value(static_cast<std::int64_t>(~magnitude + 1));
      return true;
    }
  }
  // A value that is only skipped needs to be well formed, not representable.
  if (!out) return true;
  const std::string_view lit = text_.substr(start, pos_ - start);
  double d = 0;
  // fast_float rather than std::from_chars: some standard libraries (libc++) have no
  // floating-point from_chars. It rounds exactly, a value beyond the largest double to infinity
  // and one below the smallest to zero of its sign; only the first is an error.
  const fast_float::from_chars_result res =
      fast_float::from_chars(lit.data(), lit.data() + lit.size(), d);
  // The whole scanned literal must be consumed by the conversion.
  if (res.ec != std::errc() || res.ptr != lit.data() + lit.size()) {
    return fail_at(pos_, "invalid number");
  }
  // Only infinity is rejected: "1e400" is "number out of range", while "1e-400" becomes zero.
  if (!std::isfinite(d)) return fail_at(pos_, "number out of range");
  *out = Value(d);
  return true;
}

// Matches word byte by byte: "nul" at the end is an EOF error, "nux" fails at the x. Bytes after
// the word are left for the next read or for expect_end.
bool Cursor::literal(std::string_view word, Value v, Value* out) {
  for (const char expected : word) {
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
    if (text_[pos_] != expected) return fail_at(pos_ + 1, "expected ident");
    ++pos_;
  }
  if (out) *out = std::move(v);
  return true;
}

// One value that is not an array or object; with out == nullptr it is only checked.
bool Cursor::scalar(Value* out) {
  const int c = peek();
  switch (c) {
    case kEnd:
      return fail_eof("EOF while parsing a value");
    case 'n':
      return literal("null", Value(), out);
    case 't':
      return literal("true", Value(true), out);
    case 'f':
      return literal("false", Value(false), out);
    case '"': {
      ++pos_;
      if (!out) return string_body(nullptr);
      std::string s;
      if (!string_body(&s)) return false;
      *out = Value(std::move(s));
      return true;
    }
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) return number(out);
      return fail_at(pos_ + 1, "expected value");
  }
}

// Building a value recurses once per level, so max_depth bounds the recursion.
bool Cursor::read_value(Value& out) {
  if (failed_) return false;
  const int c = peek();
  if (c == '[') {
    if (!enter(false)) return false;
    Array items;
    while (has_next_element()) {
      items.emplace_back();
      if (!read_value(items.back())) return false;
    }
    // has_next_element and next_key return false both on the closing bracket and on error, so
    // failed_ tells them apart.
    if (failed_) return false;
    out = Value(std::move(items));
    return true;
  }
  if (c == '{') {
    if (!enter(true)) return false;
    Object members;
    std::string key;
    while (next_key(key)) {
      Value member;
      if (!read_value(member)) return false;
      // insert_or_assign: the last occurrence of a repeated key wins.
      members.insert_or_assign(std::move(key), std::move(member));
    }
    if (failed_) return false;
    out = Value(std::move(members));
    return true;
  }
  return scalar(&out);
}

// Skipping needs no recursion at all: the open containers are already on frames_.
bool Cursor::skip_value() {
  if (failed_) return false;
  // base is the number of containers already open at entry; the loop ends once the stack is back
  // at that size.
  const std::size_t base = frames_.size();
  while (true) {
    const int c = peek();
    if (c == '[' || c == '{') {
      if (!enter(c == '{')) return false;
    } else if (!scalar(nullptr)) {
      return false;
    }
    // Move on to the next value to skip, closing every container that ends here.
    while (frames_.size() > base) {
      const bool more = frames_.back().is_object ? next_key(scratch_) : has_next_element();
      if (more) break;
      if (failed_) return false;
    }
    // A scalar at the top level of the skip, or a closed container back at base, ends the skip.
    if (frames_.size() == base) return true;
  }
}

bool Cursor::expect_end() {
  if (failed_) return false;
  // Only white space may follow the top-level value.
  if (peek() != kEnd) return fail_at(pos_ + 1, "trailing characters");
  return true;
}

}  // namespace json
