// GCC 12 at -O3 reports a null dereference inside simdjson's inlined tape access (a unique_ptr
// it cannot prove set); the tape is always allocated once a parse has succeeded.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "external-sessions/src/main/jsonl.h"

#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/json/reader.h"
#include "common/platform/fd.h"
#include "common/platform/os_error.h"
#include "common/platform/read_file.h"
#include "common/text/white_space.h"
#include "external-sessions/src/main/large_read_gate.h"

namespace sessions {
namespace {

// The nesting limit shared with the exact reader: 128 levels of arrays and objects are accepted.
constexpr std::size_t kMaxDepth = 128;
// Longer lines go straight to the exact reader: the fast parser sizes its index buffers by the
// input, several times its length, and would keep them for the rest of the run.
constexpr std::size_t kFastPathMaxBytes = std::size_t{8} << 20;

bool valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LineReader

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING);

ReadBuffer::ReadBuffer(std::size_t capacity)
    : bytes_(new char[capacity + kLinePadding]), capacity_(capacity) {}

struct LineReader::State {
  platform::Fd fd;  // opened through the descriptor gate, closed by the thread that opened it
  std::unique_ptr<ReadBuffer> own_buffer;  // when none was lent
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t begin = 0;  // unread bytes are buffer[begin, end)
  std::size_t end = 0;
  std::uint64_t file_offset = 0;  // of the byte behind buffer[end - 1]
  // Held while `pending` is a line longer than kLargeReadBytes: a worker that meets one waits
  // until no other holds a large read (read_line lets go of the parser's buffers or the exact
  // reader's value for the line before it reads on). Declared before `pending`, so a reader that
  // goes lets go of the line before the permit.
  LargeReadPermit large_line;
  std::string pending;         // a line longer than the buffer
  bool pending_taken = false;  // `pending` holds the line returned last
  bool at_end = false;
  bool check_utf8 = true;
};

LineReader::LineReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

std::optional<LineReader> LineReader::open(std::string_view path, int* error_number,
                                           const LineReaderOptions& options) {
  // Folders open (their reads then fail), so a folder named like a transcript gets a read
  // diagnostic rather than an open one.
  platform::OpenedFile opened =
      platform::open_for_reading(std::string(path).c_str(), platform::Accept::RegularFileOrFolder,
                                 AT_FDCWD, platform::Opening::Gated);
  if (opened.error != 0) {
    if (error_number != nullptr) *error_number = opened.error;
    return std::nullopt;
  }
  auto state = std::make_unique<State>();
  state->fd = std::move(opened.fd);
  if (options.buffer == nullptr) state->own_buffer = std::make_unique<ReadBuffer>(kReadBufferSize);
  ReadBuffer& buffer = options.buffer != nullptr ? *options.buffer : *state->own_buffer;
  state->buffer = buffer.data();
  state->capacity = buffer.capacity();
  state->file_offset = options.offset;
  state->check_utf8 = options.check_utf8;
  return LineReader(std::move(state));
}

std::uint64_t LineReader::offset() const {
  return state_ ? state_->file_offset - (state_->end - state_->begin) : 0;
}

RawLine LineReader::next() {
  RawLine result;
  if (!state_) return result;  // a moved-from reader is at its end
  State& s = *state_;
  if (s.pending_taken) {
    s.pending.clear();
    s.pending_taken = false;
    if (s.large_line.held()) {
      // A huge line's buffer goes too, rather than stay with the worker, before another worker
      // may take a large read.
      if (s.pending.capacity() > kLargeReadBytes) std::string().swap(s.pending);
      s.large_line.release();
    }
  }
  auto grow_pending = [&](const char* bytes, std::size_t length) {
    if (s.pending.size() + length > kLargeReadBytes) s.large_line.take();
    s.pending.append(bytes, length);
  };
  auto finish = [&](std::string_view line) {
    if (!s.check_utf8 || valid_utf8(line)) {
      result.status = RawLine::Status::Line;
      result.line = line;
    } else {
      result.status = RawLine::Status::InvalidUtf8;
    }
    return result;
  };
  // A line that began in an earlier fill of the buffer lies in `pending`; the rest is appended
  // and the padding reserved behind it.
  auto take_pending = [&](const char* rest, std::size_t length) {
    grow_pending(rest, length);
    s.pending.reserve(s.pending.size() + kLinePadding);
    s.pending_taken = true;
    return std::string_view(s.pending);
  };
  for (;;) {
    if (s.begin < s.end) {
      char* start = s.buffer + s.begin;
      const void* lf = std::memchr(start, '\n', s.end - s.begin);
      if (lf != nullptr) {
        std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        s.begin += len + 1;
        std::string_view line =
            s.pending.empty() ? std::string_view(start, len) : take_pending(start, len);
        // Only a carriage return right before the line feed goes.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return finish(line);
      }
      // A partial line: moved to the front, so the next read lands behind it; a line longer
      // than the whole buffer goes on in `pending`.
      if (s.begin > 0) {
        std::memmove(s.buffer, start, s.end - s.begin);
        s.end -= s.begin;
        s.begin = 0;
      } else if (s.end == s.capacity) {
        grow_pending(s.buffer, s.end);
        s.begin = s.end = 0;
      }
    } else {
      s.begin = s.end = 0;
    }
    if (s.at_end) {
      if (s.begin == s.end && s.pending.empty()) return result;  // End
      // A last line without a line feed.
      std::string_view rest(s.buffer + s.begin, s.end - s.begin);
      s.begin = s.end;
      return finish(s.pending.empty() ? rest : take_pending(rest.data(), rest.size()));
    }
    ssize_t n = ::pread(s.fd.get(), s.buffer + s.end, s.capacity - s.end,
                        static_cast<off_t>(s.file_offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = RawLine::Status::ReadError;
      result.error_number = errno;
      return result;
    }
    if (n == 0) {
      s.at_end = true;
      continue;
    }
    s.end += static_cast<std::size_t>(n);
    s.file_offset += static_cast<std::uint64_t>(n);
  }
}

std::string RawLine::error_text() const {
  if (status == Status::InvalidUtf8) return std::string(platform::kInvalidUtf8Message);
  return platform::os_error_message(error_number);
}

// ---------------------------------------------------------------------------------------------
// LineParser

namespace {

// The fast parser's own depth limit, one above the shared limit. It counts an object nested at the
// shared limit as one level deeper than an array there, and so would refuse some lines the exact
// reader accepts; lines it passes are held to the shared limit by within_depth().
constexpr std::size_t kFastParserDepth = kMaxDepth + 1;
// The fast parser's buffers are sized by the longest line so far (several times its length).
// Transcript lines are mostly small: start at this size, grow by doubling, and after a large line
// start again small, so one such line does not keep its buffers for the run.
constexpr std::size_t kInitialCapacity = std::size_t{64} << 10;

}  // namespace

struct LineParser::State {
  simdjson::dom::parser parser;
  std::size_t capacity = 0;
  json::Value exact_value;  // the exact reader's value of the last line parse_in_place took

  // Makes the parser ready for a line of `size` bytes (at most kFastPathMaxBytes); false when
  // memory runs short, and the line is left to the exact reader.
  bool reserve(std::size_t size) {
    if (capacity > kLargeReadBytes && size <= kLargeReadBytes) release();
    if (size <= capacity) return true;
    std::size_t wanted = std::max({size, 2 * capacity, kInitialCapacity});
    if (parser.allocate(wanted, kFastParserDepth) != simdjson::SUCCESS) {
      parser = simdjson::dom::parser();
      capacity = 0;
      return false;
    }
    capacity = wanted;
    return true;
  }

  // Lets go of what a large line left behind.
  void release() {
    exact_value = json::Value();
    if (capacity > kLargeReadBytes) {
      parser = simdjson::dom::parser();
      capacity = 0;
    }
  }
};

LineParser::LineParser() : state_(std::make_unique<State>()) {}
LineParser::LineParser(LineParser&&) noexcept = default;
LineParser& LineParser::operator=(LineParser&&) noexcept = default;
LineParser::~LineParser() = default;

namespace {

// The fast parser rejects what the exact reader rejects (control characters inside strings,
// unpaired surrogate escapes, nesting beyond its own limit, numbers beyond a double). Both read
// the integer -0 as the integer 0 (only "-0.0" and the like become the double -0.0). A line that
// holds an integer zero and "-0" not followed by a digit is still read again by the exact reader,
// which settles what such a value is (rare: only such lines pay for it).
bool may_hold_negative_zero(std::string_view line) {
  for (std::size_t pos = line.find("-0"); pos != std::string_view::npos;
       pos = line.find("-0", pos + 2)) {
    if (pos + 2 == line.size() || line[pos + 2] < '0' || line[pos + 2] > '9') return true;
  }
  return false;
}

// Converts a parsed element; false when the value needs the exact reader (nesting beyond the
// limit). `saw_zero` is set when an integer 0 was converted.
bool convert(simdjson::dom::element e, json::Value& out, std::size_t depth, bool& saw_zero) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      if (depth >= kMaxDepth) return false;
      json::Array array;
      simdjson::dom::array elements = e.get_array().value_unsafe();
      for (simdjson::dom::element child : elements) {
        array.emplace_back();
        if (!convert(child, array.back(), depth + 1, saw_zero)) return false;
      }
      out = json::Value(std::move(array));
      return true;
    }
    case element_type::OBJECT: {
      if (depth >= kMaxDepth) return false;
      json::Object object;
      simdjson::dom::object fields = e.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair field : fields) {
        json::Value v;
        if (!convert(field.value, v, depth + 1, saw_zero)) return false;
        // A repeated key: the last one wins.
        object.insert_or_assign(std::string(field.key), std::move(v));
      }
      out = json::Value(std::move(object));
      return true;
    }
    case element_type::INT64: {
      std::int64_t i = e.get_int64().value_unsafe();
      // Non-negative integers are held unsigned, as the exact reader holds them.
      if (i >= 0) {
        out = json::Value(static_cast<std::uint64_t>(i));
      } else {
        out = json::Value(i);
      }
      if (i == 0) saw_zero = true;
      return true;
    }
    case element_type::UINT64:
      out = json::Value(e.get_uint64().value_unsafe());
      return true;
    case element_type::DOUBLE: {
      out = json::Value(e.get_double().value_unsafe());
      return true;
    }
    case element_type::STRING:
      out = json::Value(std::string(e.get_string().value_unsafe()));
      return true;
    case element_type::BOOL:
      out = json::Value(e.get_bool().value_unsafe());
      return true;
    case element_type::NULL_VALUE:
      out = json::Value();
      return true;
  }
  return false;
}

// Whether convert() takes a parsed element (its nesting is within the limit), without building
// anything.
bool fits(simdjson::dom::element e, std::size_t depth) {
  using simdjson::dom::element_type;
  if (e.type() == element_type::ARRAY) {
    if (depth >= kMaxDepth) return false;
    simdjson::dom::array elements = e.get_array().value_unsafe();
    for (simdjson::dom::element child : elements) {
      if (!fits(child, depth + 1)) return false;
    }
  } else if (e.type() == element_type::OBJECT) {
    if (depth >= kMaxDepth) return false;
    simdjson::dom::object fields = e.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair field : fields) {
      if (!fits(field.value, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

common::Result<json::Value> LineParser::parse(std::string_view line) {
  if (line.size() <= kFastPathMaxBytes && state_->reserve(line.size())) {
    simdjson::dom::element root;
    bool saw_zero = false;
    json::Value value;
    if (state_->parser.parse(line.data(), line.size(), true).get(root) == simdjson::SUCCESS &&
        convert(root, value, 0, saw_zero) && !(saw_zero && may_hold_negative_zero(line))) {
      return value;
    }
  }
  // The fast parser's buffers for a large line go before the exact reader builds its value.
  state_->release();
  json::ParseResult exact = json::parse(line, json::ReadOptions{kMaxDepth});
  if (!exact.ok()) return common::Failure(exact.error().message());
  return std::move(exact.value());
}

namespace {

// Whether a document the fast parser accepted stays within the shared nesting limit. Nesting
// deeper than the limit takes an opening and a closing character per level, so a line with fewer
// structural characters than that needs no walk (the fast parser counted them while indexing).
bool within_depth(const simdjson::dom::parser& parser, simdjson::dom::element root) {
  if (parser.implementation->n_structural_indexes < 2 * (kMaxDepth + 1)) return true;
  return fits(root, 0);
}

}  // namespace

void LineParser::release() {
  state_->release();
}

common::Result<LineValue, LineError> LineParser::parse_in_place(std::string_view line,
                                                                bool padded) {
  State& s = *state_;
  if (line.size() <= kFastPathMaxBytes && s.reserve(line.size())) {
    simdjson::dom::element root;
    if (s.parser.parse(line.data(), line.size(), !padded).get(root) == simdjson::SUCCESS &&
        within_depth(s.parser, root)) {
      return LineValue(root);
    }
  }
  // Refused by the fast parser (or too large for it, or its buffers could not be had). Both parsers
  // take only UTF-8, so a line that is not is a read problem rather than a JSON one; otherwise the
  // exact reader has the last word, once the fast parser's buffers for a large line have gone.
  s.release();
  if (!valid_utf8(line)) {
    return common::Failure(
        LineError{LineError::Kind::InvalidUtf8, std::string(platform::kInvalidUtf8Message)});
  }
  json::ParseResult exact = json::parse(line, json::ReadOptions{kMaxDepth});
  if (!exact.ok())
    return common::Failure(LineError{LineError::Kind::InvalidJson, exact.error().message()});
  s.exact_value = std::move(exact.value());
  return LineValue(s.exact_value);
}

// ---------------------------------------------------------------------------------------------
// Lines read and parsed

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
