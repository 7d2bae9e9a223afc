#include "external-sessions/src/lib/lines/transcript_line.h"

#include <utility>

#include "common/text/white_space.h"

namespace sessions {

TranscriptLine read_line(LineReader& reader, LineParser& parser, std::uint64_t number,
                         bool parse_blank) {
  // The last line is done with: its memory goes before the reader lets another worker take a
  // large line.
  parser.release();
  TranscriptLine outcome;
  outcome.number = number;
  RawLine read = reader.next();
  switch (read.status) {
    case RawLine::Status::End:
      return outcome;
    case RawLine::Status::InvalidUtf8:
    case RawLine::Status::ReadError:
      outcome.kind = TranscriptLine::Kind::Unreadable;
      outcome.error = read.error_text();
      outcome.read_failed = read.status == RawLine::Status::ReadError;
      return outcome;
    case RawLine::Status::Line:
      break;
  }
  outcome.bytes = read.line;
  // A blank line is white space, so UTF-8; a line that is not UTF-8 is never blank.
  if (!parse_blank && text::is_blank(read.line)) {
    outcome.kind = TranscriptLine::Kind::Blank;
    return outcome;
  }
  common::Result<LineValue, LineError> parsed = parser.parse_in_place(read.line, true);
  if (parsed) {
    outcome.kind = TranscriptLine::Kind::Value;
    outcome.root = parsed.value();
  } else {
    outcome.kind = parsed.error().kind == LineError::Kind::InvalidUtf8
                       ? TranscriptLine::Kind::Unreadable
                       : TranscriptLine::Kind::Invalid;
    outcome.error = std::move(parsed).error().text;
  }
  return outcome;
}

}  // namespace sessions
