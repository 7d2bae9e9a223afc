// Parsing transcript lines, each as one JSON value: in place where the fast parser takes the line,
// with the exact reader's value and error texts where it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result/result.h"
#include "external-sessions/src/lib/lines/line_value.h"

namespace sessions {

// Why a line is not one JSON value.
struct LineError {
  enum class Kind {
    InvalidUtf8,  // the line is not UTF-8, a read problem; `text` is the system error text
    InvalidJson,  // `text` is the JSON reader's error text ("<description> at line L column C")
  };
  Kind kind = Kind::InvalidJson;
  std::string text;
};

// Parses lines as single JSON values: a fast parser first, and the exact reader for the lines it
// rejects, so the error texts are the exact reader's. Both accept the same texts (nesting up to
// 128 levels, duplicate keys with the last one winning). Reuse one parser for many lines; a parser
// serves one thread.
class LineParser {
 public:
  LineParser();
  LineParser(LineParser&&) noexcept;
  LineParser& operator=(LineParser&&) noexcept;
  ~LineParser();

  // The line's value as a json::Value (valid UTF-8 expected), or the JSON reader's error text
  // ("<description> at line L column C").
  common::Result<json::Value> parse(std::string_view line);

  // The line's root value for reading in place, built by neither parser as a json::Value unless
  // the fast parser refuses the line; valid until the parser's next call. `padded`: kLinePadding
  // (line_reader.h) readable bytes follow the line.
  common::Result<LineValue, LineError> parse_in_place(std::string_view line, bool padded);

  // `value`, which parse_in_place gave last, for `line`, as parse(line) gives it: for a caller
  // that keeps it. The exact reader's value is handed over, so `value` is then gone.
  common::Result<json::Value> take_value(const LineValue& value, std::string_view line);

  // Lets go of the memory a large line took (the last value parse_in_place gave is then gone).
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sessions
