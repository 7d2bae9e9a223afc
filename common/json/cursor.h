// The streaming JSON cursor: a strict pull reader (RFC 8259) over one text, with error texts of
// the form "<description> at line L column C". parse() (reader.h) reads a whole text through it.
//
// Accepted: exactly the JSON grammar; strings must be valid UTF-8 and their \u escapes must pair
// surrogates correctly. Numbers: a literal without fraction and exponent that fits in 64 bits
// becomes an integer (UInt when >= 0, "-0" included; Int when < 0); every other number becomes a
// double ("-0.0" keeps its sign); a number too large for a double is "number out of range" (a too
// small one becomes zero of its sign).
// Objects: the last occurrence of a repeated key wins.
//
// Positions: lines count from 1 and a line feed ends a line. The column is the number of bytes
// from the start of the line up to and including the byte where the error was found (so it is the
// 1-based byte column of that byte, a line feed counting as the last byte of its line); an error
// at the end of the text gives the length of the last line (column 0 for an empty text, or right
// after a final line feed, which starts a new line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace json {

struct ParseError {
  std::string description;  // e.g. "EOF while parsing a value", "trailing characters"
  std::size_t line = 0;     // 1-based
  std::size_t column = 0;   // 1-based; see the comment at the top of this file
  // "<description> at line L column C"
  std::string message() const;
};

struct ReadOptions {
  // Arrays and objects nested deeper than this are "recursion limit exceeded".
  std::size_t max_depth = 128;
};

// A pull reader over one JSON text, for decoders that must report errors in document order.
//
// Every operation returns false when it fails; the first error is kept (error()) and every later
// operation fails at once. Operations that read a value expect the caller to have looked at the
// next byte with peek(). Nesting depth is counted across begin_object()/begin_array() and the
// values read or skipped inside them, so the limit holds for the whole document.
//
//   Cursor c(line);
//   if (c.peek() != '{') ...
//   c.begin_object();
//   std::string key;
//   while (c.next_key(key)) { ... c.read_value(v) or c.skip_value() ... }
//   if (!c.ok()) return c.error();
//   c.expect_end();
class Cursor {
 public:
  static constexpr int kEnd = -1;

  explicit Cursor(std::string_view text, const ReadOptions& options = {});

  bool ok() const { return !failed_; }
  const ParseError& error() const { return error_; }

  // Skips JSON white space; returns the next byte (0..255), or kEnd at the end of the text.
  int peek();
  // Number of bytes consumed so far.
  std::size_t offset() const { return pos_; }

  // Objects: begin_object() consumes the '{' at peek(). next_key() reads the next member's key and
  // its ':' and returns true, or consumes the closing '}' and returns false (also on error: check
  // ok()). After true, the caller reads or skips the member's value.
  bool begin_object();
  bool next_key(std::string& key);
  // Arrays: begin_array() consumes the '[' at peek(). has_next_element() returns true when an
  // element follows (the caller then reads or skips it), false after consuming the closing ']'.
  bool begin_array();
  bool has_next_element();

  // Reads the string at peek() (which must be '"'), escapes decoded.
  bool read_string(std::string& out);
  // Reads or skips (still checking it, depth included) one whole value. A skipped number is only
  // checked to be well formed: one that no double can hold (1e400) is no error there.
  bool read_value(Value& out);
  bool skip_value();
  // After the top-level value: only white space may follow ("trailing characters").
  bool expect_end();

  // Records an error of the caller's own (e.g. "missing field `x`") and returns false. fail()
  // places it at the last byte consumed; fail_at_next() at the next significant byte (or the end).
  bool fail(std::string description);
  bool fail_at_next(std::string description);

 private:
  struct Frame {
    bool is_object;
    bool first;
  };

  bool fail_at(std::size_t consumed, std::string description, bool at_end = false);
  bool fail_eof(const char* description);
  bool enter(bool is_object);
  bool next_item(bool is_object);
  bool scalar(Value* out);
  bool string_body(std::string* out);
  bool escape(std::string* out);
  bool hex4(unsigned& out);
  bool number(Value* out);
  bool literal(std::string_view word, Value v, Value* out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  std::vector<Frame> frames_;
  std::string scratch_;
  bool failed_ = false;
  ParseError error_;
};

}  // namespace json
