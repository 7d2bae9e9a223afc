// Reading a file line by line through a read buffer: each line handed out as it lies in the
// buffer, with padding behind it for the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sessions {

// The buffer of a reader that has none lent to it.
inline constexpr std::size_t kReadBufferSize = 8192;

// Every line handed out is followed by at least this many readable bytes (of any value), so the
// fast parser reads it where it lies instead of copying it.
inline constexpr std::size_t kLinePadding = 64;

// A read buffer that one thread lends to the files it reads, one after the other.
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

}  // namespace sessions
