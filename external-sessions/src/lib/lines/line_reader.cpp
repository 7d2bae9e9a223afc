#include "external-sessions/src/lib/lines/line_reader.h"

#include <simdjson.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform/fd.h"
#include "common/platform/os_error.h"
#include "common/platform/read_file.h"
#include "external-sessions/src/lib/lines/large_read_gate.h"

namespace sessions {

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
  common::Result<platform::OpenedFile, int> opened =
      platform::open_for_reading(std::string(path).c_str(), platform::Accept::RegularFileOrFolder,
                                 AT_FDCWD, platform::Opening::Gated);
  if (!opened) {
    if (error_number != nullptr) *error_number = opened.error();
    return std::nullopt;
  }
  auto state = std::make_unique<State>();
  state->fd = std::move(opened.value().fd);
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
    if (!s.check_utf8 || simdjson::validate_utf8(line.data(), line.size())) {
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

}  // namespace sessions
