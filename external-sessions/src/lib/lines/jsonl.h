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
#include "external-sessions/src/lib/lines/line_value.h"

namespace sessions {

// The buffer of a reader that reads one file (load).
inline constexpr std::size_t kReadBufferSize = 8192;

// Every line handed out is followed by at least this many readable bytes (of any value), so the
// fast parser reads it where it lies instead of copying it.
inline constexpr std::size_t kLinePadding = 64;
// The read buffer of a worker that reads many transcripts: large reads, and most lines lie whole
// inside the buffer, so they are neither copied nor joined.
inline constexpr std::size_t kWorkerBufferSize = std::size_t{256} << 10;

// A read buffer that one worker lends to the files it reads, one after the other.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t capacity);
  char* data() const { return bytes_.get(); }
  // The bytes a read may fill; kLinePadding more are allocated behind them.
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
};

// One line of a transcript as the reader hands it out: its bytes, not parsed. A line ends at a line
// feed (dropped, with a carriage return just before it); a last line without a line feed is a line.
struct RawLine {
  enum class Status {
    Line,         // `line` holds the line's bytes (valid UTF-8 when the reader checks it)
    InvalidUtf8,  // the line was consumed but is not valid UTF-8
    ReadError,    // the read failed with `error_number`; nothing was consumed
    End,          // end of file
  };
  Status status = Status::End;
  std::string_view line;  // valid until the next call, followed by kLinePadding readable bytes
  int error_number = 0;

  // The system error text of an InvalidUtf8 or ReadError result:
  // "stream did not contain valid UTF-8" or "<description> (os error N)".
  std::string error_text() const;
};

struct LineReaderOptions {
  // Borrowed instead of an own buffer of kReadBufferSize bytes; it must outlive the reader.
  ReadBuffer* buffer = nullptr;
  // The byte of the file at which reading starts (the start of a line).
  std::uint64_t offset = 0;
  // When false, lines are handed out as Line whatever their bytes: a caller that parses every
  // line learns from the parser whether a line is UTF-8 (JSON text has to be), which saves a pass.
  bool check_utf8 = true;
};

class LineReader {
 public:
  // Opens the file (a regular file or a folder, as platform::open_for_reading does). Nothing on
  // failure; `error_number` gets errno.
  static std::optional<LineReader> open(std::string_view path, int* error_number = nullptr,
                                        const LineReaderOptions& options = {});

  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;
  ~LineReader();

  RawLine next();

  // The file offset just past the last line handed out: where the next line starts.
  std::uint64_t offset() const;

 private:
  struct State;
  explicit LineReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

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
