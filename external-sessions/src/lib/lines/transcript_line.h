// Transcript lines as the summary pass and search take them: read, then parsed in place, with
// the buffer and parser one thread reuses for transcript after transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "external-sessions/src/lib/lines/line_parser.h"
#include "external-sessions/src/lib/lines/line_reader.h"
#include "external-sessions/src/lib/lines/line_value.h"

namespace sessions {

// The read buffer of a workspace, which reads many transcripts: large reads, and most lines lie
// whole inside the buffer, so they are neither copied nor joined.
inline constexpr std::size_t kWorkspaceBufferSize = std::size_t{256} << 10;

// The buffer and the parser one thread reads transcripts with, both reused for file after file.
// It holds no thread: each worker of the pool owns one, and so does a thread that reads alone.
struct LineWorkspace {
  ReadBuffer buffer{kWorkspaceBufferSize};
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
  // Unreadable: the read itself failed and consumed nothing, so reading on fails the same way (a
  // folder); otherwise the line was consumed (it is not UTF-8).
  bool read_failed = false;
  LineValue root;  // Value: valid until the next line is parsed
};

// Reads line `number` from a reader made with check_utf8 false and parses it; a blank line is
// parsed (and so Invalid) only when `parse_blank` is set. The value of the line read before from
// `parser` is gone.
TranscriptLine read_line(LineReader& reader, LineParser& parser, std::uint64_t number,
                         bool parse_blank);

}  // namespace sessions
