#include "external-sessions/src/lib/output/output.h"

#include <unistd.h>

#include "common/json/stream_writer.h"
#include "common/platform/fd_writer.h"

namespace sessions {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

// The document's text, laid out by a JSON stream writer and handed to the descriptor in large
// writes, so the document is written while it is walked without its whole text in memory. With
// no descriptor it only collects (to_json).
class Sink {
 public:
  explicit Sink(int fd) : fd_(fd) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  json::StreamWriter& writer() { return writer_; }
  std::string& buffer() { return buffer_; }

  // Writes out what is buffered once it is large; a failure is kept and stops all later output.
  // The stream writer keeps only the nesting, so the buffer may be emptied mid-document.
  void maybe_flush() {
    if (buffer_.size() >= kFlushAt) flush();
  }
  void flush() {
    if (fd_ < 0 || failed()) return;
    error_ = platform::write_all(fd_, buffer_);
    buffer_.clear();
  }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::string buffer_;
  json::StreamWriter writer_{buffer_};
};

// An absent value is written as null.
void put_or_null(json::StreamWriter& w, const std::optional<std::string>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}
void put_or_null(json::StreamWriter& w, const std::optional<std::uint64_t>& n) {
  if (n) {
    w.integer(*n);
  } else {
    w.null();
  }
}

void put(Sink& out, const std::string& s) {
  out.writer().string(s);
}

void put(Sink& out, const ParseDiagnostic& d) {
  json::StreamWriter& w = out.writer();
  w.begin_object();
  w.key("provider").string(d.provider);
  w.key("sourcePath").string(d.source_path);
  w.key("parser").string(d.parser);
  w.key("line");
  put_or_null(w, d.line);
  w.key("context").string(d.context);
  w.key("message").string(d.message);
  w.end_object();
}

// The elements one by one, flushing between them, so a long list is never held whole.
template <class T>
void put_list(Sink& out, const std::vector<T>& items) {
  out.writer().begin_array();
  for (const T& item : items) {
    put(out, item);
    out.maybe_flush();
  }
  out.writer().end_array();
}

void put(Sink& out, const ExternalSessionSummary& s) {
  json::StreamWriter& w = out.writer();
  w.begin_object();
  w.key("provider").string(s.provider);
  w.key("providerName").string(s.provider_name);
  w.key("sessionId").string(s.session_id);
  w.key("title").string(s.title);
  w.key("projectPath").string(s.project_path);
  w.key("sourcePath").string(s.source_path);
  w.key("createdAt").string(s.created_at);
  w.key("updatedAt").string(s.updated_at);
  w.key("modifiedAtEpoch").integer(s.modified_at_epoch);
  w.key("messageCount").integer(s.message_count);
  w.key("hasToolActivity").boolean(s.has_tool_activity);
  w.key("parseStatus").string(s.parse_status);
  w.key("parseErrors");
  put_list(out, s.parse_errors);
  w.key("parentSessionId");
  put_or_null(w, s.parent_session_id);
  w.key("searchSnippet");
  put_or_null(w, s.search_snippet);
  w.key("searchSnippets");
  put_list(out, s.search_snippets);
  w.key("matchCount").integer(s.match_count);
  w.end_object();
}

void put(Sink& out, const TranscriptEntry& e) {
  json::StreamWriter& w = out.writer();
  w.begin_object();
  w.key("role").string(e.role);
  w.key("timestamp").string(e.timestamp);
  w.key("text").string(e.text);
  // An object with its keys in ascending byte order at every level; anything else is written as
  // an empty object, so readers may always take it as one.
  w.key("metadata");
  if (e.metadata.is_object()) {
    w.value(e.metadata);
  } else {
    w.begin_object();
    w.end_object();
  }
  w.end_object();
}

void put(Sink& out, const ScanResponse& d) {
  json::StreamWriter& w = out.writer();
  w.begin_object();
  w.key("sessions");
  put_list(out, d.sessions);
  w.key("diagnostics");
  put_list(out, d.diagnostics);
  w.end_object();
}

void put(Sink& out, const TranscriptResponse& d) {
  json::StreamWriter& w = out.writer();
  w.begin_object();
  w.key("session");
  put(out, d.session);
  w.key("entries");
  put_list(out, d.entries);
  w.key("parseErrors");
  put_list(out, d.parse_errors);
  w.end_object();
}

template <class Document>
std::optional<WriteError> write_document(int fd, const Document& document) {
  Sink out(fd);
  put(out, document);
  out.flush();
  // The closing line feed is a write of its own, so its failure is seen on its own as well.
  if (!out.failed()) {
    out.buffer() += '\n';
    out.flush();
  }
  if (out.failed()) return WriteError{out.error()};
  return std::nullopt;
}

template <class Record>
std::string record_text(const Record& record) {
  Sink out(-1);
  put(out, record);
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
