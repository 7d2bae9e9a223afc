// Building one session summary from a session file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "external-sessions/src/main/model.h"
#include "external-sessions/src/main/provider.h"

namespace sessions {

inline constexpr std::size_t kSummaryLineLimit = 400;
inline constexpr std::size_t kTitleMaxChars = 80;

// Paths are raw file-system bytes. None of these fail: file problems are appended to
// `diagnostics`.

// Codex and Claude Code: `path` is the transcript. Kiro CLI: `path` is the metadata (".json")
// file, read together with the transcript beside it.
ExternalSessionSummary summarize_session(Provider provider, std::string_view path,
                                         std::vector<ParseDiagnostic>& diagnostics);
ExternalSessionSummary summarize_jsonl(Provider provider, std::string_view path,
                                       std::vector<ParseDiagnostic>& diagnostics);
// Provider fields, lossy `sourcePath`, the file's modification time (0 when unknown).
ExternalSessionSummary empty_summary(Provider provider, std::string_view path);
// Reads at most the first 400 lines of the transcript into `summary`.
void enrich_from_jsonl(Provider provider, std::string_view path, ExternalSessionSummary& summary,
                       std::vector<ParseDiagnostic>& diagnostics);
ExternalSessionSummary finalize_summary(ExternalSessionSummary summary);
// White space collapsed to single spaces, at most 80 characters, then "…" when cut.
std::string title_from_text(std::string_view text);

}  // namespace sessions
