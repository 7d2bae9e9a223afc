/*
 * Builds one ExternalSessionSummary from session files without failing; problems become
 * diagnostics. empty_summary seeds the provider fields, path and modification time.
 * enrich_from_jsonl reads up to kSummaryLineLimit transcript lines, passing each parsed value
 * through take_line_members and then apply_entry. finalize_summary fills the fallback title,
 * updated_at and parse_status. For Kiro CLI, summarize_session reads the metadata file first, then
 * the ".jsonl" transcript beside it, and falls back to the file stem for the session id.
 */
#include "external-sessions/src/main/summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/process/os_error.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"
#include "external-sessions/src/main/descriptor_gate.h"
#include "external-sessions/src/main/entry.h"
#include "external-sessions/src/main/jsonl.h"
#include "external-sessions/src/main/large_read_gate.h"
#include "external-sessions/src/main/paths.h"

namespace sessions {
namespace {

// User messages that agents inject before the person's own first message; they make poor titles.
constexpr std::string_view kExcludedTitleStarts[] = {
    "# AGENTS.md instructions",
    "<environment_context>",
    "<permissions instructions>",
    "Knowledge cutoff:",
};

// Returns 0 when stat fails or the time lies before the epoch; 0 is the "unknown" value.
std::uint64_t modified_epoch(std::string_view path) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return 0;
  if (st.st_mtime < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtime);
}

// Any successful stat counts, so a folder with the transcript's name also exists here.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// An absent or non-string member gives an empty string; for example, a numeric "title" gives "".
std::string string_or_empty(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  return m != nullptr && m->is_string() ? m->as_string() : std::string();
}

// The first string timestamp seen sets created_at and each one overwrites updated_at. With lines
// stamped T1, T2 and T3, created_at is T1 and updated_at is T3.
void take_timestamp(const LineValue& timestamp, ExternalSessionSummary& s) {
  if (!timestamp.is_string()) return;
  std::string_view t = timestamp.as_string();
  if (s.created_at.empty()) s.created_at = t;
  s.updated_at = t;
}

void take_line_members(Provider provider, const LineValue& line, const LineMembers& m,
                       ExternalSessionSummary& s) {
  // Kiro CLI lines give nothing here, so the metadata file's id, folder and times are never
  // overwritten by the transcript.
  if (provider == Provider::Kiro) return;
  take_timestamp(m.timestamp, s);
  if (provider == Provider::Codex) {
    // Only session_meta lines give Codex's id and folder, taken from the payload; a later
    // session_meta line overwrites an earlier one.
    if (!m.type.is_string() || m.type.as_string() != "session_meta") return;
    auto [id, cwd] = m.payload.members(std::array<std::string_view, 2>{"id", "cwd"});
    if (id.is_string()) s.session_id = id.as_string();
    if (cwd.is_string()) s.project_path = cwd.as_string();
    return;
  }
  // Claude Code.
  if (m.session_id.is_string()) s.session_id = m.session_id.as_string();
  if (m.cwd.is_string()) s.project_path = m.cwd.as_string();
  // Claude Code lines overwrite the id and folder on every line that has them, so the last line
  // read wins. An empty parent_uuid is ignored.
  if (m.parent_uuid.is_string() && !m.parent_uuid.as_string().empty()) {
    s.parent_session_id = m.parent_uuid.as_string();
  }
  // Runs before apply_entry on the same line, so an ai-title line's title replaces one taken from
  // a user message, and the user-message rule never replaces it afterwards.
  if (m.type.is_string() && m.type.as_string() == "ai-title") {
    if (std::optional<std::string> t = first_text(line)) s.title = title_from_text(*t);
  }
}

// Leading white space is trimmed first, so an indented "<environment_context>" is still excluded;
// the prefix match is case-sensitive.
bool is_excluded_title(std::string_view text) {
  std::string_view start = text::trim_start(text);
  for (std::string_view excluded : kExcludedTitleStarts) {
    if (start.starts_with(excluded)) return true;
  }
  return false;
}

// The entry rules: count the entry, take a title from the first suitable user message, note tool
// activity. The text is built only when a title is wanted.
void apply_entry(Provider provider, const LineValue& line, const LineMembers& m,
                 ExternalSessionSummary& s) {
  // A line without a role is not a message: it is neither counted nor used for the title.
  std::optional<std::string_view> role = entry_role(provider, line, m);
  if (!role) return;
  ++s.message_count;
  // An excluded message leaves the title empty, so the next user message is tried.
  if (s.title.empty() && *role == "user") {
    std::optional<std::string> text = entry_text(provider, line, m);
    if (text && !is_excluded_title(*text)) s.title = title_from_text(*text);
  }
  if (*role == "tool") s.has_tool_activity = true;
}

// Reads a whole file into `out`, which grows past kLargeReadBytes only under `permit`; on
// failure `error` gets the system error text.
bool read_whole_file(const std::string& path, std::string& out, LargeReadPermit& permit,
                     std::string& error) {
  // Opened as a transcript is: a folder opens and its read fails.
  const GatedOpen opened =
      descriptor_gate().open(path.c_str(), process::Accept::kRegularFileOrFolder);
  // An open error skips the read loop and is reported like a read error.
  int err = opened.error;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  while (err == 0) {
    const std::size_t size = out.size();
    // The check uses the size after growth, so the permit is taken before the buffer passes
    // kLargeReadBytes, not after.
    if (size + kChunk > kLargeReadBytes) permit.take();
    out.resize(size + kChunk);
    const ssize_t n = ::read(opened.fd.get(), out.data() + size, kChunk);
    err = n < 0 ? errno : 0;
    // Shrinks to the bytes actually read; on end of file or an error, the size returns to what it
    // was before this chunk.
    out.resize(size + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) break;
    // An interrupted read is retried; any other error ends the loop.
    if (err == EINTR) err = 0;
  }
  if (err != 0) {
    error = process::os_error_message(err);
    return false;
  }
  if (!text::is_valid_utf8(out)) {
    error = std::string(process::kInvalidUtf8Message);
    return false;
  }
  return true;
}

// Takes the fields of a Kiro CLI metadata file into `s`. A large file is held, parsed and let go
// of under the large-read permit.
void take_metadata(std::string_view path, ExternalSessionSummary& s,
                   std::vector<ParseDiagnostic>& diagnostics, LineParser& parser) {
  LargeReadPermit permit;  // goes last, after the text and its value
  std::string text;
  std::string error;
  if (!read_whole_file(std::string(path), text, permit, error)) {
    diagnostics.push_back(diagnostic(Provider::Kiro, path, std::nullopt, kContextMetadata, error));
    return;
  }
  // The parser lets go of its memory right after parsing, before the fields are copied out of
  // `parsed`.
  LineParse parsed = parser.parse(text);
  parser.release();
  if (!parsed.ok) {
    diagnostics.push_back(
        diagnostic(Provider::Kiro, path, std::nullopt, kContextMetadata, std::move(parsed.error)));
    return;
  }
  // These are the only source of the id, folder and times for Kiro CLI. Only the title can still
  // come from the transcript, through apply_entry, when it is empty here.
  s.session_id = string_or_empty(parsed.value, "session_id");
  s.project_path = string_or_empty(parsed.value, "cwd");
  s.created_at = string_or_empty(parsed.value, "created_at");
  s.updated_at = string_or_empty(parsed.value, "updated_at");
  s.title = string_or_empty(parsed.value, "title");
}

}  // namespace

std::string title_from_text(std::string_view text) {
  std::string joined;
  std::size_t chars = 0;
  // Only the first 81 characters count (the 81st says that the title is cut), so the walk stops
  // there: a tool result can be many kilobytes long.
  text::for_each_word(text, [&](std::string_view word) {
    // The joining space counts as one character.
    if (!joined.empty()) {
      joined += ' ';
      ++chars;
    }
    joined += word;
    chars += text::char_count(word);
    // Returning false stops for_each_word once more than 80 characters are gathered.
    return chars <= kTitleMaxChars;
  });
  // Cut after the 80th character.
  chars = 0;
  // Characters are counted by skipping continuation bytes, so the cut falls on a character
  // boundary. A 100-character word is cut to 80 characters plus "…". A text of exactly 80
  // characters never reaches a lead byte with chars at 80, so it gets no "…".
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (text::is_continuation_byte(joined[i])) continue;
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
                       std::vector<ParseDiagnostic>& diagnostics, TranscriptWorker& worker,
                       LineObserver* observer) {
  if (observer != nullptr) observer->begin(path);
  int open_error = 0;
  // Reads through the worker's shared buffer.
  std::optional<LineReader> reader =
      LineReader::open(path, &open_error, LineReaderOptions{&worker.buffer, 0, false});
  if (!reader) {
    diagnostics.push_back(
        diagnostic(provider, path, std::nullopt, kContextOpen, std::string(kMessageOpenFailed)));
    // The diagnostic carries a fixed message; only the observer receives the system error number.
    if (observer != nullptr) observer->open_failed(open_error);
    return;
  }
  // Line 401 is never read: nothing of it would be examined.
  std::uint64_t n = 1;
  for (; n <= kSummaryLineLimit; ++n) {
    LineOutcome line = read_line(*reader, worker.parser, n, false);
    switch (line.kind) {
      case LineOutcome::Kind::End:
        // The true argument marks end of file; after the line limit the same call receives false.
        if (observer != nullptr) observer->stopped(true, n, reader->offset());
        return;
      case LineOutcome::Kind::Unreadable:
        diagnostics.push_back(
            diagnostic(provider, path, n, kContextRead, std::string(kMessageLineUnreadable)));
        break;
      // Blank lines are skipped without a diagnostic, while unreadable and invalid lines each add
      // one and the walk goes on.
      case LineOutcome::Kind::Blank:
        break;
      case LineOutcome::Kind::Invalid:
        diagnostics.push_back(diagnostic(provider, path, n, kContextJsonl, line.error));
        break;
      case LineOutcome::Kind::Value: {
        LineMembers members = line_members(provider, line.root);
        take_line_members(provider, line.root, members, s);
        apply_entry(provider, line.root, members, s);
        break;
      }
    }
    // The observer sees every line outcome except End.
    if (observer != nullptr) observer->line(line, worker.parser);
  }
  // What line 400 took goes before its reader lets another worker take a large read.
  worker.parser.release();
  // Here n is kSummaryLineLimit + 1.
  if (observer != nullptr) observer->stopped(false, n, reader->offset());
}

ExternalSessionSummary finalize_summary(ExternalSessionSummary s) {
  if (text::is_blank(s.title)) {
    if (!s.project_path.empty()) {
      std::string_view name = file_name(s.project_path);
      // The fallback title is the project path's file_name plus " session", or "External session"
      // when that name is empty.
      s.title = std::string(name.empty() ? std::string_view("External") : name) + " session";
    } else {
      s.title = "External session";
    }
  }
  // A session with a single timestamp gets the same created_at and updated_at.
  if (s.updated_at.empty()) s.updated_at = s.created_at;
  // Only parse_errors decides the status; entries appended to `diagnostics` do not.
  s.parse_status = std::string(s.parse_errors.empty() ? kStatusOk : kStatusWarning);
  return s;
}

ExternalSessionSummary summarize_jsonl(Provider provider, std::string_view path,
                                       std::vector<ParseDiagnostic>& diagnostics,
                                       TranscriptWorker& worker, LineObserver* observer) {
  ExternalSessionSummary s = empty_summary(provider, path);
  std::string_view stem = file_stem(path);
  // The stem is a first guess; transcript lines that carry an id overwrite it.
  if (text::is_valid_utf8(stem)) s.session_id = std::string(stem);
  enrich_from_jsonl(provider, path, s, diagnostics, worker, observer);
  return finalize_summary(std::move(s));
}

// Uses a fresh worker and no observer.
ExternalSessionSummary summarize_session(Provider provider, std::string_view path,
                                         std::vector<ParseDiagnostic>& diagnostics) {
  TranscriptWorker worker;
  return summarize_session(provider, path, diagnostics, worker, nullptr);
}

ExternalSessionSummary summarize_session(Provider provider, std::string_view path,
                                         std::vector<ParseDiagnostic>& diagnostics,
                                         TranscriptWorker& worker, LineObserver* observer) {
  if (provider != Provider::Kiro) {
    return summarize_jsonl(provider, path, diagnostics, worker, observer);
  }

  ExternalSessionSummary s = empty_summary(provider, path);
  // The metadata is read first, so its values stand against the transcript read after it.
  take_metadata(path, s, diagnostics, worker.parser);

  std::string transcript = replace_extension(path, "jsonl");
  if (exists(transcript)) {
    // The transcript becomes source_path, so later reads of the session open the transcript rather
    // than the metadata file.
    s.source_path = lossy_utf8(transcript);
    enrich_from_jsonl(provider, transcript, s, diagnostics, worker, observer);
  }
  // Falls back to the metadata file's stem only when the metadata gave no id and the stem is valid
  // UTF-8.
  if (s.session_id.empty()) {
    std::string_view stem = file_stem(path);
    if (text::is_valid_utf8(stem)) s.session_id = std::string(stem);
  }
  return finalize_summary(std::move(s));
}

}  // namespace sessions
