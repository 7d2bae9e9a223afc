/*
 * Turns scan and transcript documents into JSON, written as a whole document to a descriptor or
 * returned as one record in a string. put_document and put_record walk the structures through
 * ObjectWriter, which writes members in the order they are called, and through put_list, which
 * asks the Sink to flush after each item. The Sink buffers the text and writes it out once at
 * least kFlushAt bytes have gathered, keeps the first write error and writes nothing after it.
 * write_document flushes what is left, writes the closing line feed on its own and turns a kept
 * error into a WriteError.
 */
#include "external-sessions/src/main/output.h"

#include <unistd.h>

#include "common/json/writer.h"
#include "common/process/fd_writer.h"

namespace sessions {
namespace {

// put_list checks this after each item, so each write carries at least 64 KiB plus the item that
// crossed the mark, and a single very large item is still buffered whole.
constexpr std::size_t kFlushAt = 64 * 1024;

// Collects the document's text and hands it to the descriptor in large writes, so the document
// is written while it is walked without its whole text in memory. With no descriptor it only
// collects (to_json).
class Sink {
 public:
  explicit Sink(int fd) : fd_(fd) {}

  std::string& buffer() { return buffer_; }
  void put(std::string_view s) { buffer_ += s; }
  void put(char c) { buffer_ += c; }

  // Writes out what is buffered once it is large; a failure is kept and stops all later output.
  void maybe_flush() {
    if (buffer_.size() >= kFlushAt) flush();
  }
  void flush() {
    // With a negative descriptor, as to_json uses, the text stays in the buffer for the caller.
    // Once a write has failed, no later write is tried, so error_ keeps the first error.
    if (fd_ < 0 || failed()) return;
    error_ = process::write_all(fd_, buffer_);
    buffer_.clear();
  }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

void put_string(Sink& out, std::string_view s) {
  json::write_string(out.buffer(), s);
}

void put_record(Sink& out, const ParseDiagnostic& d);
void put_record(Sink& out, const TranscriptEntry& e);

template <class T>
void put_list(Sink& out, const std::vector<T>& items);

// Writes one JSON object member by member, in the order the members are given.
class ObjectWriter {
 public:
  explicit ObjectWriter(Sink& out) : out_(out) { out_.put('{'); }
  // The closing brace comes from the destructor, so the temporary ObjectWriter chained in
  // put_record closes its object at the end of the full expression, after every member call.
  ~ObjectWriter() { out_.put('}'); }

  template <class T>
  ObjectWriter& member(std::string_view name, const T& value) {
    // A comma goes before every member but the first, so an ObjectWriter given no members writes
    // {}.
    if (!first_) out_.put(',');
    first_ = false;
    put_string(out_, name);
    out_.put(':');
    put_value(value);
    return *this;
  }

 private:
  void put_value(const std::string& s) { put_string(out_, s); }
  void put_value(std::uint64_t n) { out_.put(std::to_string(n)); }
  void put_value(bool b) { out_.put(b ? "true" : "false"); }
  void put_value(const std::optional<std::string>& s) {
    if (s) {
      put_string(out_, *s);
    } else {
      out_.put("null");
    }
  }
  void put_value(const std::optional<std::uint64_t>& n) {
    if (n) {
      put_value(*n);
    } else {
      out_.put("null");
    }
  }
  // An entry's metadata: a JSON object with its keys in ascending byte order at every level.
  void put_value(const json::Value& v) {
    // A metadata value that is not an object is written as {}, so this member is always a JSON
    // object.
    if (v.is_object()) {
      json::write_compact(out_.buffer(), v);
    } else {
      out_.put("{}");
    }
  }
  template <class T>
  void put_value(const std::vector<T>& items) {
    put_list(out_, items);
  }
  // Types with no exact overload above go to the matching put_record, so a member holding a nested
  // record is written as an object.
  template <class T>
  void put_value(const T& record) {
    put_record(out_, record);
  }

  Sink& out_;
  bool first_ = true;
};

// Lets put_list write a vector of strings as a JSON array of strings.
void put_record(Sink& out, const std::string& s) {
  put_string(out, s);
}

template <class T>
void put_list(Sink& out, const std::vector<T>& items) {
  out.put('[');
  bool first = true;
  for (const T& item : items) {
    if (!first) out.put(',');
    first = false;
    put_record(out, item);
    out.maybe_flush();
  }
  out.put(']');
}

void put_record(Sink& out, const ParseDiagnostic& d) {
  ObjectWriter(out)
      .member("provider", d.provider)
      .member("sourcePath", d.source_path)
      .member("parser", d.parser)
      .member("line", d.line)
      .member("context", d.context)
      .member("message", d.message);
}

void put_record(Sink& out, const ExternalSessionSummary& s) {
  ObjectWriter(out)
      .member("provider", s.provider)
      .member("providerName", s.provider_name)
      .member("sessionId", s.session_id)
      .member("title", s.title)
      .member("projectPath", s.project_path)
      .member("sourcePath", s.source_path)
      .member("createdAt", s.created_at)
      .member("updatedAt", s.updated_at)
      .member("modifiedAtEpoch", s.modified_at_epoch)
      .member("messageCount", s.message_count)
      .member("hasToolActivity", s.has_tool_activity)
      .member("parseStatus", s.parse_status)
      .member("parseErrors", s.parse_errors)
      .member("parentSessionId", s.parent_session_id)
      .member("searchSnippet", s.search_snippet)
      .member("searchSnippets", s.search_snippets)
      .member("matchCount", s.match_count);
}

void put_record(Sink& out, const TranscriptEntry& e) {
  ObjectWriter(out)
      .member("role", e.role)
      .member("timestamp", e.timestamp)
      .member("text", e.text)
      .member("metadata", e.metadata);
}

void put_document(Sink& out, const ScanResponse& d) {
  ObjectWriter(out).member("sessions", d.sessions).member("diagnostics", d.diagnostics);
}

void put_document(Sink& out, const TranscriptResponse& d) {
  ObjectWriter(out)
      .member("session", d.session)
      .member("entries", d.entries)
      .member("parseErrors", d.parse_errors);
}

template <class Document>
std::optional<WriteError> write_document(int fd, const Document& document) {
  Sink out(fd);
  put_document(out, document);
  out.flush();
  // The closing line feed is a write of its own, so its failure is seen on its own as well.
  if (!out.failed()) {
    out.put('\n');
    out.flush();
  }
  if (out.failed()) return WriteError{out.error()};
  return std::nullopt;
}

template <class Record>
std::string record_text(const Record& record) {
  // With descriptor -1, flush never writes, so the whole record stays in the buffer and is moved
  // out as the result.
  Sink out(-1);
  put_record(out, record);
  return std::move(out.buffer());
}

}  // namespace

std::optional<WriteError> print_json_to(int fd, const ScanResponse& document) {
  return write_document(fd, document);
}
std::optional<WriteError> print_json_to(int fd, const TranscriptResponse& document) {
  return write_document(fd, document);
}
std::optional<WriteError> print_json(const ScanResponse& document) {
  return print_json_to(STDOUT_FILENO, document);
}
std::optional<WriteError> print_json(const TranscriptResponse& document) {
  return print_json_to(STDOUT_FILENO, document);
}

std::string to_json(const ExternalSessionSummary& summary) {
  return record_text(summary);
}
std::string to_json(const TranscriptEntry& entry) {
  return record_text(entry);
}
std::string to_json(const ParseDiagnostic& diagnostic) {
  return record_text(diagnostic);
}

}  // namespace sessions
