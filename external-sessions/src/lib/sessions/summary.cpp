#include "external-sessions/src/lib/sessions/summary.h"

#include <cerrno>
#include <new>

#include "common/platform/file_status.h"
#include "common/platform/os_error.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"
#include "external-sessions/src/lib/lines/memory_shortfall.h"
#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/src/lib/sessions/entry.h"
#include "external-sessions/src/lib/sessions/paths.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {
namespace {

// User messages that agents inject before the person's own first message; they make poor titles.
constexpr std::string_view kExcludedTitleStarts[] = {
    "# AGENTS.md instructions",
    "<environment_context>",
    "<permissions instructions>",
    "Knowledge cutoff:",
};

std::uint64_t modified_epoch(std::string_view path) {
  const std::optional<platform::FileStatus> status =
      platform::file_status(std::string(path).c_str());
  if (!status || status->modified < 0) return 0;
  return static_cast<std::uint64_t>(status->modified);
}

void take_line_members(const ProviderRules& rules, const LineValue& line, const LineMembers& m,
                       ExternalSessionSummary& s) {
  if (rules.timestamp) {
    const LineValue& timestamp = m[*rules.timestamp];
    if (timestamp.is_string()) {
      std::string_view t = timestamp.as_string();
      if (s.created_at.empty()) s.created_at = t;
      s.updated_at = t;
    }
  }
  if (rules.take_members != nullptr) rules.take_members(line, m, s);
}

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
  std::optional<std::string_view> role = entry_role(provider, line, m);
  if (!role) return;
  ++s.message_count;
  if (s.title.empty() && *role == "user") {
    std::optional<std::string> text = entry_text(provider, line, m);
    if (text && !is_excluded_title(*text)) s.title = title_from_text(*text);
  }
  if (*role == "tool") s.has_tool_activity = true;
}

}  // namespace

std::string title_from_text(std::string_view text) {
  std::string joined;
  std::size_t chars = 0;
  // Only the first 81 characters count (the 81st says that the title is cut), so the walk stops
  // there: a tool result can be many kilobytes long.
  text::for_each_word(text, [&](std::string_view word) {
    if (!joined.empty()) {
      joined += ' ';
      ++chars;
    }
    joined += word;
    chars += text::char_count(word);
    return chars <= kTitleMaxChars;
  });
  // Cut after the 80th character.
  chars = 0;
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
                       std::vector<ParseDiagnostic>& diagnostics, LineWorkspace& workspace,
                       LineObserver* observer) {
  const ProviderRules& rules = provider_rules(provider);
  if (observer != nullptr) observer->begin(path);
  int open_error = 0;
  std::optional<LineReader> reader =
      LineReader::open(path, &open_error, LineReaderOptions{&workspace.buffer, 0, false});
  if (!reader) {
    diagnostics.push_back(
        diagnostic(provider, path, std::nullopt, kContextOpen, std::string(kMessageOpenFailed)));
    if (observer != nullptr) observer->open_failed(open_error);
    return;
  }
  // Line 401 is never read: nothing of it would be examined.
  std::uint64_t n = 1;
  try {
    for (; n <= kSummaryLineLimit; ++n) {
      TranscriptLine line = read_line(*reader, workspace.parser, n, false);
      switch (line.kind) {
        case TranscriptLine::Kind::End:
          if (observer != nullptr) observer->stopped(true, n, reader->offset());
          return;
        case TranscriptLine::Kind::Unreadable:
          diagnostics.push_back(
              diagnostic(provider, path, n, kContextRead, std::string(kMessageLineUnreadable)));
          break;
        case TranscriptLine::Kind::Blank:
          break;
        case TranscriptLine::Kind::Invalid:
          diagnostics.push_back(diagnostic(provider, path, n, kContextJsonl, line.error));
          break;
        case TranscriptLine::Kind::Value: {
          LineMembers members = line_members(provider, line.root);
          take_line_members(rules, line.root, members, s);
          apply_entry(provider, line.root, members, s);
          break;
        }
      }
      if (observer != nullptr) observer->line(line, workspace.parser);
    }
    // What line 400 took goes before its reader lets another worker take a large read.
    workspace.parser.release();
    if (observer != nullptr) observer->stopped(false, n, reader->offset());
  } catch (const std::bad_alloc&) {
    // Line n cannot be held in the memory the process may use (its bytes, its value or what the
    // summary takes from it): it is the file's read diagnostic, and the file is read no further.
    // The line's memory goes first. An observing search ends on the same line.
    reader.reset();
    workspace.parser.release();
    note_memory_shortfall();
    diagnostics.push_back(
        diagnostic(provider, path, n, kContextRead, std::string(kMessageLineUnreadable)));
    if (observer != nullptr) {
      TranscriptLine unheld;
      unheld.kind = TranscriptLine::Kind::Unreadable;
      unheld.number = n;
      unheld.error = platform::os_error_message(ENOMEM);
      observer->line(unheld, workspace.parser);
    }
  }
}

ExternalSessionSummary finalize_summary(ExternalSessionSummary s) {
  if (text::is_blank(s.title)) {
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
                                       std::vector<ParseDiagnostic>& diagnostics,
                                       LineWorkspace& workspace, LineObserver* observer) {
  ExternalSessionSummary s = empty_summary(provider, path);
  std::string_view stem = file_stem(path);
  if (text::is_valid_utf8(stem)) s.session_id = std::string(stem);
  enrich_from_jsonl(provider, path, s, diagnostics, workspace, observer);
  return finalize_summary(std::move(s));
}

ExternalSessionSummary summarize_session(Provider provider, std::string_view path,
                                         std::vector<ParseDiagnostic>& diagnostics,
                                         LineWorkspace& workspace, LineObserver* observer) {
  return provider_rules(provider).summarize(provider, path, diagnostics, workspace, observer);
}

}  // namespace sessions
