// Reads a stream (the helper's standard input) line by line as its bytes arrive, through an 8 KiB
// buffer, with no limit on a line's length; a read may stop at a deadline and go on later.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace pathsearch_helper {

enum class ReadStatus { Line, End, Error, Pending };

class StreamLineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit StreamLineReader(int fd);

  // Line: `line` holds the bytes up to and including the next line feed, or up to the end of
  // input when no line feed follows. End: no byte was left (a bad descriptor counts as the end).
  // Error: `error` holds the errno of the failed read.
  ReadStatus next(std::string& line, int& error);

  // The same, waiting no later than `deadline`, and, when `writable` is a descriptor (not -1),
  // only until it has room for a write. Pending: no whole line came by then; the part of it read
  // so far is kept for the next call.
  ReadStatus next(std::string& line, int& error, std::chrono::steady_clock::time_point deadline,
                  int writable = -1);

  // Whether input waits to be read: bytes in the buffer, or a read would not block (which the
  // end of input and a failing read count as).
  bool has_input() const;

 private:
  // Waits for input until `deadline`, or until `writable` (when not -1) has room; false when no
  // input came.
  bool wait_for_input(std::chrono::steady_clock::time_point deadline, int writable) const;

  int fd_;
  std::string partial_;  // the start of a line that a Pending read left
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// What the main loop does with one line as read (line feed included when there was one).
enum class LineKind { Content, Blank, InvalidUtf8 };
// Checks the bytes, removes the line end (a line feed, then one carriage return right before it)
// and tells whether anything but white space is left.
LineKind prepare_line(std::string& line);

}  // namespace pathsearch_helper
