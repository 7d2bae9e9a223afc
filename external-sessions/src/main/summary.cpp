#include "external-sessions/src/main/summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text/utf8.h"
#include "external-sessions/src/main/entry.h"
#include "external-sessions/src/main/jsonl.h"
#include "external-sessions/src/main/paths.h"
#include "external-sessions/src/main/unicode.h"

namespace sessions {
namespace {

// User messages that agents inject before the person's own first message; they make poor titles.
constexpr std::string_view kExcludedTitleStarts[] = {
    "# AGENTS.md instructions",
    "<environment_context>",
    "<permissions instructions>",
    "Knowledge cutoff:",
};

// The helper is single-threaded: one parser serves every line of the run, so its buffers are
// allocated once.
LineParser& shared_parser() {
  static LineParser parser;
  return parser;
}

std::uint64_t modified_epoch(std::string_view path) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return 0;
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

const std::string* string_member(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  return m != nullptr && m->is_string() ? &m->as_string() : nullptr;
}

std::string string_or_empty(const json::Value& v, std::string_view name) {
  const std::string* s = string_member(v, name);
  return s != nullptr ? *s : std::string();
}

void take_line_members(Provider provider, const json::Value& line, ExternalSessionSummary& s) {
  if (provider == Provider::Kiro) return;
  if (const std::string* t = string_member(line, "timestamp")) {
    if (s.created_at.empty()) s.created_at = *t;
    s.updated_at = *t;
  }
  if (provider == Provider::Codex) {
    const std::string* type = string_member(line, "type");
    if (type == nullptr || *type != "session_meta") return;
    const json::Value* payload = line.find("payload");
    if (payload == nullptr) return;
    if (const std::string* id = string_member(*payload, "id")) s.session_id = *id;
    if (const std::string* cwd = string_member(*payload, "cwd")) s.project_path = *cwd;
    return;
  }
  // Claude Code.
  if (const std::string* id = string_member(line, "sessionId")) s.session_id = *id;
  if (const std::string* cwd = string_member(line, "cwd")) s.project_path = *cwd;
  if (const std::string* parent = string_member(line, "parentUuid"); parent && !parent->empty()) {
    s.parent_session_id = *parent;
  }
  const std::string* type = string_member(line, "type");
  if (type != nullptr && *type == "ai-title") {
    if (std::optional<std::string> t = first_text(line)) s.title = title_from_text(*t);
  }
}

bool is_excluded_title(std::string_view text) {
  std::string_view start = trim_white_space_start(text);
  for (std::string_view excluded : kExcludedTitleStarts) {
    if (start.starts_with(excluded)) return true;
  }
  return false;
}

void apply_entry(const EntryMessage& entry, ExternalSessionSummary& s) {
  ++s.message_count;
  if (s.title.empty() && entry.role == "user" && !is_excluded_title(entry.text)) {
    s.title = title_from_text(entry.text);
  }
  if (entry.role == "tool") s.has_tool_activity = true;
}

// Reads a whole file; on failure `error` gets the system error text.
bool read_whole_file(const std::string& path, std::string& out, std::string& error) {
  int err = 0;
  int fd = open_session_file(path, &err);
  if (fd >= 0) {
    char buffer[kReadBufferSize];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  if (err != 0) {
    error = system_error_text(err);
    return false;
  }
  if (!text::is_valid_utf8(out)) {
    error = std::string(kMessageInvalidUtf8);
    return false;
  }
  return true;
}

}  // namespace

std::string title_from_text(std::string_view text) {
  std::string joined;
  for_each_word(text, [&](std::string_view word) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  });
  // Cut after the 80th character; continuation bytes (10xxxxxx) do not start a character.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if ((static_cast<unsigned char>(joined[i]) & 0xC0) == 0x80) continue;
    if (chars == kTitleMaxChars) {
      joined.resize(i);
      joined += "\xE2\x80\xA6";  // …
      break;
    }
    ++chars;
  }
  return joined;
}

ExternalSessionSummary empty_summary(Provider provider, std::string_view path) {
  ExternalSessionSummary s;
  s.provider = std::string(provider_id(provider));
  s.provider_name = std::string(provider_name(provider));
  s.source_path = lossy_utf8(path);
  s.modified_at_epoch = modified_epoch(path);
  return s;
}

void enrich_from_jsonl(Provider provider, std::string_view path, ExternalSessionSummary& s,
                       std::vector<ParseDiagnostic>& diagnostics) {
  std::optional<LineReader> reader = LineReader::open(path);
  if (!reader) {
    diagnostics.push_back(
        diagnostic(provider, path, std::nullopt, kContextOpen, std::string(kMessageOpenFailed)));
    return;
  }
  LineParser& parser = shared_parser();
  // Line 401 is never read: nothing of it would be examined.
  for (std::uint64_t n = 1; n <= kSummaryLineLimit; ++n) {
    LineRead read = reader->next();
    if (read.status == LineRead::Status::End) break;
    if (read.status != LineRead::Status::Line) {
      diagnostics.push_back(
          diagnostic(provider, path, n, kContextRead, std::string(kMessageLineUnreadable)));
      continue;
    }
    if (is_blank(read.line)) continue;
    LineParse parsed = parser.parse(read.line);
    if (!parsed.ok) {
      diagnostics.push_back(diagnostic(provider, path, n, kContextJsonl, std::move(parsed.error)));
      continue;
    }
    take_line_members(provider, parsed.value, s);
    if (std::optional<EntryMessage> entry = entry_message(provider, parsed.value)) {
      apply_entry(*entry, s);
    }
  }
}

ExternalSessionSummary finalize_summary(ExternalSessionSummary s) {
  if (is_blank(s.title)) {
    if (!s.project_path.empty()) {
      std::string_view name = file_name(s.project_path);
      s.title = std::string(name.empty() ? std::string_view("External") : name) + " session";
    } else {
      s.title = "External session";
    }
  }
  if (s.updated_at.empty()) s.updated_at = s.created_at;
  s.parse_status = std::string(s.parse_errors.empty() ? kStatusOk : kStatusWarning);
  return s;
}

ExternalSessionSummary summarize_jsonl(Provider provider, std::string_view path,
                                       std::vector<ParseDiagnostic>& diagnostics) {
  ExternalSessionSummary s = empty_summary(provider, path);
  std::string_view stem = file_stem(path);
  if (text::is_valid_utf8(stem)) s.session_id = std::string(stem);
  enrich_from_jsonl(provider, path, s, diagnostics);
  return finalize_summary(std::move(s));
}

ExternalSessionSummary summarize_session(Provider provider, std::string_view path,
                                         std::vector<ParseDiagnostic>& diagnostics) {
  if (provider != Provider::Kiro) return summarize_jsonl(provider, path, diagnostics);

  ExternalSessionSummary s = empty_summary(provider, path);
  std::string metadata_path(path);
  std::string text;
  std::string error;
  if (!read_whole_file(metadata_path, text, error)) {
    diagnostics.push_back(diagnostic(provider, path, std::nullopt, kContextMetadata, error));
  } else if (LineParse parsed = shared_parser().parse(text); !parsed.ok) {
    diagnostics.push_back(
        diagnostic(provider, path, std::nullopt, kContextMetadata, std::move(parsed.error)));
  } else {
    s.session_id = string_or_empty(parsed.value, "session_id");
    s.project_path = string_or_empty(parsed.value, "cwd");
    s.created_at = string_or_empty(parsed.value, "created_at");
    s.updated_at = string_or_empty(parsed.value, "updated_at");
    s.title = string_or_empty(parsed.value, "title");
  }

  std::string transcript = replace_extension(path, "jsonl");
  if (exists(transcript)) {
    s.source_path = lossy_utf8(transcript);
    enrich_from_jsonl(provider, transcript, s, diagnostics);
  }
  if (s.session_id.empty()) {
    std::string_view stem = file_stem(path);
    if (text::is_valid_utf8(stem)) s.session_id = std::string(stem);
  }
  return finalize_summary(std::move(s));
}

}  // namespace sessions
