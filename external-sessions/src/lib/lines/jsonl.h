// Reading transcripts: lines through a read buffer, each parsed as one JSON value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result/result.h"
#include "external-sessions/src/lib/lines/line_reader.h"
#include "external-sessions/src/lib/lines/line_value.h"

namespace sessions {

// The read buffer of a worker that reads many transcripts: large reads, and most lines lie whole
// inside the buffer, so they are neither copied nor joined.
inline constexpr std::size_t kWorkerBufferSize = std::size_t{256} << 10;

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
  // readable bytes follow the line.
  common::Result<LineValue, LineError> parse_in_place(std::string_view line, bool padded);

  // Lets go of the memory a large line took (the last value parse_in_place gave is then gone).
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What one worker owns to read transcripts: a large read buffer and its own parser, both reused
// for file after file.
struct TranscriptWorker {
  ReadBuffer buffer{kWorkerBufferSize};
  LineParser parser;
};

// One transcript line as read and parsed, with its number.
struct TranscriptLine {
  enum class Kind {
    End,         // no more lines
    Unreadable,  // the read failed, or the line is not UTF-8
    Blank,       // empty or white space only, and not parsed
    Invalid,     // not one JSON value
    Value,       // parsed
  };
  Kind kind = Kind::End;
  std::uint64_t number = 0;  // 1-based
  std::string_view bytes;    // Blank, Invalid, Value: the line, valid until the next read
  std::string error;         // Unreadable: the system error text; Invalid: the JSON reader's
  LineValue root;            // Value: valid until the next line is parsed
};

// Reads line `number` from a reader made with check_utf8 false and parses it; a blank line is
// parsed (and so Invalid) only when `parse_blank` is set. The value of the line read before from
// `parser` is gone.
TranscriptLine read_line(LineReader& reader, LineParser& parser, std::uint64_t number,
                         bool parse_blank);

}  // namespace sessions
