// GCC 12 at -O3 reports a null dereference inside simdjson's inlined tape access (a unique_ptr
// it cannot prove set); the tape is always allocated once a parse has succeeded.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "external-sessions/src/main/jsonl.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json/reader.h"
#include "common/process/os_error.h"
#include "external-sessions/src/main/diagnostic.h"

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

struct LineReader::State {
  int fd = -1;
  char buffer[kReadBufferSize];
  std::size_t begin = 0;  // unread bytes are buffer[begin, end)
  std::size_t end = 0;
  std::string pending;         // a line that spans more than one buffer fill
  bool pending_taken = false;  // `pending` holds the line returned last
  bool at_end = false;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

LineReader::LineReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

int open_session_file(std::string_view path, int* error_number) {
  std::string p(path);
  int fd;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  int error = fd < 0 ? errno : 0;
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) != 0) error = errno;
  // A FIFO could wait for ever and a device such as /dev/zero never ends: only regular files
  // (and folders, whose reads fail) are read; anything else is refused like a file that cannot
  // be opened.
  if (error == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) error = ENXIO;
  if (error == 0) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) error = errno;
  }
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    if (error_number != nullptr) *error_number = error;
    return -1;
  }
  return fd;
}

std::optional<LineReader> LineReader::open(std::string_view path, int* error_number) {
  int fd = open_session_file(path, error_number);
  if (fd < 0) return std::nullopt;
  auto state = std::make_unique<State>();
  state->fd = fd;
  return LineReader(std::move(state));
}

LineRead LineReader::next() {
  LineRead result;
  if (!state_) return result;  // a moved-from reader is at its end
  State& s = *state_;
  if (s.pending_taken) {
    s.pending.clear();
    s.pending_taken = false;
  }
  auto finish = [&](std::string_view line) {
    if (valid_utf8(line)) {
      result.status = LineRead::Status::Line;
      result.line = line;
    } else {
      result.status = LineRead::Status::InvalidUtf8;
    }
    return result;
  };
  for (;;) {
    if (s.begin < s.end) {
      const char* start = s.buffer + s.begin;
      const void* lf = std::memchr(start, '\n', s.end - s.begin);
      if (lf != nullptr) {
        std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        s.begin += len + 1;
        std::string_view line;
        if (s.pending.empty()) {
          line = std::string_view(start, len);
        } else {
          s.pending.append(start, len);
          line = s.pending;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // `pending` is cleared on the next call; the view stays valid until then.
        s.pending_taken = !s.pending.empty();
        return finish(line);
      }
      s.pending.append(start, s.end - s.begin);
      s.begin = s.end = 0;
    }
    if (s.at_end) return result;  // End
    ssize_t n = ::read(s.fd, s.buffer, sizeof s.buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = LineRead::Status::ReadError;
      result.error_number = errno;
      return result;
    }
    if (n == 0) {
      s.at_end = true;
      if (s.pending.empty()) return result;  // End
      // A last line without a line feed.
      s.pending_taken = true;
      return finish(s.pending);
    }
    s.begin = 0;
    s.end = static_cast<std::size_t>(n);
  }
}

std::string LineRead::error_text() const {
  if (status == Status::InvalidUtf8) return std::string(kMessageInvalidUtf8);
  return system_error_text(error_number);
}

std::string system_error_text(int error_number) {
  return process::os_error_message(error_number);
}

// ---------------------------------------------------------------------------------------------
// LineParser

struct LineParser::State {
  simdjson::dom::parser parser;
};

LineParser::LineParser() : state_(std::make_unique<State>()) {}
LineParser::LineParser(LineParser&&) noexcept = default;
LineParser& LineParser::operator=(LineParser&&) noexcept = default;
LineParser::~LineParser() = default;

namespace {

bool needs_exact_reader(std::string_view line) {
  return line.size() > kFastPathMaxBytes;
}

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

std::optional<std::string> LineParser::check(std::string_view line) {
  if (!needs_exact_reader(line)) {
    simdjson::dom::element root;
    if (state_->parser.parse(line.data(), line.size(), true).get(root) == simdjson::SUCCESS &&
        fits(root, 0)) {
      return std::nullopt;
    }
  }
  json::ParseResult exact = json::parse(line, json::ReadOptions{kMaxDepth});
  if (exact.ok) return std::nullopt;
  return exact.error.message();
}

LineParse LineParser::parse(std::string_view line) {
  LineParse result;
  if (!needs_exact_reader(line)) {
    simdjson::dom::element root;
    bool saw_zero = false;
    if (state_->parser.parse(line.data(), line.size(), true).get(root) == simdjson::SUCCESS &&
        convert(root, result.value, 0, saw_zero) && !(saw_zero && may_hold_negative_zero(line))) {
      result.ok = true;
      return result;
    }
  }
  json::ParseResult exact = json::parse(line, json::ReadOptions{kMaxDepth});
  if (exact.ok) {
    result.ok = true;
    result.value = std::move(exact.value);
  } else {
    result.value = json::Value();
    result.error = exact.error.message();
  }
  return result;
}

}  // namespace sessions
