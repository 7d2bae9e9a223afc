#include "external-sessions/src/lib/load/load.h"

#include <cerrno>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/os_error.h"
#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/src/lib/sessions/entry.h"
#include "external-sessions/src/lib/sessions/paths.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions {
namespace {

// The file whose summary the document carries: the transcript, unless the provider says otherwise.
std::string path_to_summarize(Provider provider, std::string_view source_path) {
  std::string (*path)(std::string_view) = provider_rules(provider).path_to_summarize;
  return path != nullptr ? path(source_path) : std::string(source_path);
}

// The load pass: entries from the whole file, up to the limit, with a diagnostic for each line
// that cannot be read or parsed. Lines are read as the summary pass and search read them.
void read_entries(Provider provider, std::string_view source_path, LineWorkspace& workspace,
                  std::vector<TranscriptEntry>& entries,
                  std::vector<ParseDiagnostic>& diagnostics) {
  std::optional<LineReader> reader =
      LineReader::open(source_path, nullptr, LineReaderOptions{&workspace.buffer, 0, false});
  if (!reader) {
    diagnostics.push_back(diagnostic(provider, source_path, std::nullopt, kContextOpen,
                                     std::string(kMessageOpenFailed)));
    return;
  }
  LineParser& parser = workspace.parser;
  std::uint64_t number = 1;
  try {
    for (; entries.size() < kLoadEntryLimit; ++number) {
      TranscriptLine line = read_line(*reader, parser, number, false);
      if (line.kind == TranscriptLine::Kind::End) break;
      if (line.kind == TranscriptLine::Kind::Unreadable) {
        diagnostics.push_back(
            diagnostic(provider, source_path, number, kContextRead, std::move(line.error)));
        // A failed read consumes nothing, so reading on would fail the same way forever (a folder
        // gives EISDIR on every read). A line that is not UTF-8 was consumed: go on after it.
        if (line.read_failed) break;
        continue;
      }
      if (line.kind == TranscriptLine::Kind::Blank) continue;
      common::Result<json::Value> value = line.kind == TranscriptLine::Kind::Value
                                              ? parser.take_value(line.root, line.bytes)
                                              : common::Failure(std::move(line.error));
      if (!value) {
        diagnostics.push_back(
            diagnostic(provider, source_path, number, kContextJsonl, std::move(value).error()));
        continue;
      }
      std::optional<TranscriptEntry> entry = transcript_entry(provider, value.value());
      if (entry) entries.push_back(std::move(*entry));
    }
    // What the last line took goes before its reader lets another reader take a large read.
    parser.release();
  } catch (const std::bad_alloc&) {
    // The line cannot be held in the memory the process may use (its bytes, its value or its
    // entry): a line that cannot be read, after which the file is read no further. The line's
    // memory goes first, the parser's before the reader's.
    parser.release();
    reader.reset();
    diagnostics.push_back(diagnostic(provider, source_path, number, kContextRead,
                                     platform::os_error_message(ENOMEM)));
  }
}

}  // namespace

TranscriptResponse load_document(Provider provider, std::string_view source_path) {
  TranscriptResponse response;
  // One buffer and parser for both passes.
  LineWorkspace workspace;
  response.session = summarize_session(provider, path_to_summarize(provider, source_path),
                                       response.parse_errors, workspace, nullptr);
  ExternalSessionSummary& summary = response.session;
  summary.source_path = lossy_utf8(source_path);
  if (summary.session_id.empty()) summary.session_id = lossy_utf8(file_stem(source_path));

  read_entries(provider, source_path, workspace, response.entries, response.parse_errors);

  summary.parse_status = std::string(response.parse_errors.empty() ? kStatusOk : kStatusWarning);
  summary.parse_errors = response.parse_errors;
  return response;
}

std::optional<WriteError> load_transcript(Provider provider, std::string_view source_path) {
  return print_json(load_document(provider, source_path));
}

}  // namespace sessions
