// A reader of the lines the summary pass reads, told of each as the pass takes it: search reads
// the first 400 lines of a transcript once, for the summary and for its own rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "external-sessions/src/lib/lines/transcript_line.h"

namespace sessions {

class LineObserver {
 public:
  // The pass is about to read the transcript at `path`.
  virtual void begin(std::string_view path) = 0;
  virtual void open_failed(int error_number) = 0;
  // Each line after the summary pass has taken it; `parser` made its value and may parse more.
  virtual void line(const TranscriptLine& line, LineParser& parser) = 0;
  // The pass stopped: at the end of the file, or before line `next_line`, which starts at byte
  // `offset`.
  virtual void stopped(bool at_end, std::uint64_t next_line, std::uint64_t offset) = 0;

 protected:
  ~LineObserver() = default;
};

}  // namespace sessions
