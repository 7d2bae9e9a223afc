// Building one session summary from a session file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/sessions/line_observer.h"
#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/records.h"

namespace sessions {

inline constexpr std::size_t kSummaryLineLimit = 400;
inline constexpr std::size_t kTitleMaxChars = 80;

// Paths are raw file-system bytes. None of these fail: file problems are appended to
// `diagnostics`. Files are read with `workspace`'s buffer and parser.

// Codex and Claude Code: `path` is the transcript. Kiro CLI: `path` is the metadata (".json")
// file, read together with the transcript beside it. `observer` (may be null) sees the lines of
// the transcript that is read.
ExternalSessionSummary summarize_session(Provider provider, std::string_view path,
                                         std::vector<ParseDiagnostic>& diagnostics,
                                         LineWorkspace& workspace, LineObserver* observer);
ExternalSessionSummary summarize_jsonl(Provider provider, std::string_view path,
                                       std::vector<ParseDiagnostic>& diagnostics,
                                       LineWorkspace& workspace, LineObserver* observer);
// Provider fields, lossy `sourcePath`, the file's modification time (0 when unknown).
ExternalSessionSummary empty_summary(Provider provider, std::string_view path);
// Reads at most the first 400 lines of the transcript into `summary`.
void enrich_from_jsonl(Provider provider, std::string_view path, ExternalSessionSummary& summary,
                       std::vector<ParseDiagnostic>& diagnostics, LineWorkspace& workspace,
                       LineObserver* observer);
ExternalSessionSummary finalize_summary(ExternalSessionSummary summary);
// White space collapsed to single spaces, at most 80 characters, then "…" when cut.
std::string title_from_text(std::string_view text);

}  // namespace sessions
