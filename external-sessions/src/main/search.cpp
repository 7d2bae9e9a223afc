#include "external-sessions/src/main/search.h"

#include <algorithm>
#include <utility>

#include "external-sessions/src/main/diagnostic.h"
#include "external-sessions/src/main/entry.h"
#include "external-sessions/src/main/jsonl.h"
#include "external-sessions/src/main/scan.h"
#include "external-sessions/src/main/snippet.h"

namespace sessions {
namespace {

ContentSearch failed(Provider provider, const ExternalSessionSummary& summary,
                     std::optional<std::uint64_t> line, std::string_view context,
                     std::string message) {
  ContentSearch result;
  result.outcome = ContentSearch::Outcome::Failed;
  result.failure = diagnostic(provider, summary.source_path, line, context, std::move(message));
  return result;
}

bool is_ascii_text(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A needle that no JSON escape can produce: ASCII without control characters, quotation mark,
// reverse solidus or solidus. Each of its occurrences in a message lies within the text of one
// JSON string of the line (the line feeds that join texts cannot be part of it).
bool is_plain_needle(std::string_view needle) {
  for (char c : needle) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\' || c == '/') return false;
  }
  return true;
}

// For a plain needle and a line without \u escapes, a message of the line can hold the needle
// only where the line as written holds it: the other escapes stand for characters the needle
// lacks. So a line whose match form lacks the needle needs no message built, only a check.
bool may_hold(std::string_view line, std::string_view needle, std::string& scratch) {
  if (line.find("\\u") != std::string_view::npos) return true;
  ascii_match_form_into(line, scratch);
  return count_occurrences(scratch, needle) > 0;
}

bool metadata_matches(const ExternalSessionSummary& summary, std::string_view needle,
                      std::string& scratch, std::string& lower) {
  scratch.clear();
  scratch += summary.title;
  scratch += '\n';
  scratch += summary.provider_name;
  scratch += '\n';
  scratch += summary.project_path;
  scratch += '\n';
  scratch += summary.session_id;
  lowercase_into(scratch, lower);
  return lower.find(needle) != std::string::npos;
}

}  // namespace

ContentSearch search_session_content(const ExternalSessionSummary& summary,
                                     std::string_view needle) {
  ContentSearch result;
  std::optional<Provider> provider = provider_from_id(summary.provider);
  if (!provider) return result;

  int open_error = 0;
  std::optional<LineReader> reader = LineReader::open(summary.source_path, &open_error);
  if (!reader) {
    return failed(*provider, summary, std::nullopt, kContextSearchOpen,
                  system_error_text(open_error));
  }

  LineParser parser;
  std::string lower;
  const bool ascii_needle = is_ascii_text(needle);
  const bool plain_needle = is_plain_needle(needle);
  for (std::uint64_t number = 1; number <= kSearchLineLimit; ++number) {
    LineRead read = reader->next();
    if (read.status == LineRead::Status::End) break;
    if (read.status != LineRead::Status::Line) {
      return failed(*provider, summary, number, kContextSearchRead, read.error_text());
    }
    // Not trimmed, and blank lines are not skipped: a blank line is a parse error here.
    if (plain_needle && !may_hold(read.line, needle, lower)) {
      if (std::optional<std::string> error = parser.check(read.line)) {
        return failed(*provider, summary, number, kContextSearchJsonl, std::move(*error));
      }
      continue;
    }
    LineParse parsed = parser.parse(read.line);
    if (!parsed.ok) {
      return failed(*provider, summary, number, kContextSearchJsonl, std::move(parsed.error));
    }
    std::optional<TranscriptEntry> entry = transcript_entry(*provider, parsed.value);
    if (!entry) continue;
    if (ascii_needle) {
      ascii_match_form_into(entry->text, lower);
    } else {
      lowercase_into(entry->text, lower);
    }
    std::uint64_t count = count_occurrences(lower, needle);
    if (count == 0) continue;
    result.count += count;
    if (result.snippets.size() < kMaxSnippets) {
      std::string snippet = make_snippet(entry->text, needle);
      if (std::find(result.snippets.begin(), result.snippets.end(), snippet) ==
          result.snippets.end()) {
        result.snippets.push_back(std::move(snippet));
      }
    }
  }
  if (result.count > 0) result.outcome = ContentSearch::Outcome::Matched;
  return result;
}

ScanResponse search_sessions(std::string_view query, std::optional<Provider> provider,
                             std::uint64_t limit) {
  std::string needle = make_needle(query);
  if (needle.empty()) return {};

  ScanResponse base = scan(provider, kNoLimit);
  ScanResponse response;
  std::string scratch;
  std::string lower;
  for (ExternalSessionSummary& summary : base.sessions) {
    if (response.sessions.size() >= limit) break;
    if (metadata_matches(summary, needle, scratch, lower)) {
      summary.search_snippet = summary.title;
      summary.search_snippets = {summary.title};
      summary.match_count = 1;
      response.sessions.push_back(std::move(summary));
      continue;
    }
    ContentSearch content = search_session_content(summary, needle);
    switch (content.outcome) {
      case ContentSearch::Outcome::Matched:
        summary.search_snippet = content.snippets.front();
        summary.search_snippets = std::move(content.snippets);
        summary.match_count = content.count;
        response.sessions.push_back(std::move(summary));
        break;
      case ContentSearch::Outcome::Failed:
        base.diagnostics.push_back(std::move(*content.failure));
        break;
      case ContentSearch::Outcome::NoMatch:
        break;
    }
  }
  response.diagnostics = std::move(base.diagnostics);
  return response;
}

}  // namespace sessions
