// Reading transcripts: lines through an 8,192-byte buffer, each parsed as one JSON value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace sessions {

inline constexpr std::size_t kReadBufferSize = 8192;

// "<description> (os error N)" for an errno value.
std::string system_error_text(int error_number);

// Opens a session file read-only, following links, without waiting on a FIFO: the descriptor, or
// -1 with `error_number` set. Only regular files and folders are opened; a FIFO, device or socket
// is refused with ENXIO.
int open_session_file(std::string_view path, int* error_number);

// One line of a transcript. A line ends at a line feed (dropped, with a carriage return just
// before it); a last line without a line feed is a line.
struct LineRead {
  enum class Status {
    Line,         // `line` holds the line's bytes, valid UTF-8
    InvalidUtf8,  // the line was consumed but is not valid UTF-8
    ReadError,    // the read failed with `error_number`; nothing was consumed
    End,          // end of file
  };
  Status status = Status::End;
  std::string_view line;  // valid until the next call
  int error_number = 0;

  // The system error text of an InvalidUtf8 or ReadError result:
  // "stream did not contain valid UTF-8" or "<description> (os error N)".
  std::string error_text() const;
};

class LineReader {
 public:
  // Opens the file with open_session_file. Nothing on failure; `error_number` gets errno.
  static std::optional<LineReader> open(std::string_view path, int* error_number = nullptr);

  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;
  ~LineReader();

  LineRead next();

 private:
  struct State;
  explicit LineReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The result of parsing one line: the value, or the JSON reader's error text
// ("<description> at line L column C").
struct LineParse {
  bool ok = false;
  json::Value value;
  std::string error;
};

// Parses lines as single JSON values: a fast parser first, and the exact reader for the lines it
// rejects, so the error texts are the exact reader's. Both accept the same texts (nesting up to
// 128 levels, duplicate keys with the last one winning). Reuse one parser for many lines.
class LineParser {
 public:
  LineParser();
  LineParser(LineParser&&) noexcept;
  LineParser& operator=(LineParser&&) noexcept;
  ~LineParser();

  LineParse parse(std::string_view line);

  // Whether `line` is one JSON value, decided as parse() decides it, without building the value:
  // nothing when it is, the JSON reader's error text when it is not.
  std::optional<std::string> check(std::string_view line);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sessions
