// Strict JSON reader (RFC 8259), with error texts of the form "<description> at line L column C".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace json {

struct ParseError {
  std::string description;  // e.g. "EOF while parsing a value", "trailing characters"
  std::size_t line = 0;     // 1-based
  std::size_t column = 0;   // 1-based; see reader.cpp for how columns are counted
  // "<description> at line L column C"
  std::string message() const;
};

struct ReadOptions {
  // Arrays and objects nested deeper than this are "recursion limit exceeded".
  std::size_t max_depth = 128;
};

struct ParseResult {
  bool ok = false;
  Value value;        // when ok
  ParseError error;   // when !ok
};

// Parses one whole JSON text (surrounding JSON white space allowed, nothing else after it).
ParseResult parse(std::string_view text, const ReadOptions& options = {});

}  // namespace json
