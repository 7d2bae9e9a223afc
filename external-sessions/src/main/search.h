// The search subcommand: the sessions whose metadata or messages contain a query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "external-sessions/src/main/model.h"
#include "external-sessions/src/main/provider.h"

namespace sessions {

inline constexpr std::size_t kSearchLineLimit = 8000;
inline constexpr std::size_t kMaxSnippets = 3;

// The sessions of a scan without limit (of `provider`, or all three) whose metadata or first
// 8,000 transcript lines contain the trimmed, lowercased query, in the scan's order, at most
// `limit` of them. An empty needle gives the empty document without reading anything. Never
// fails: problems become diagnostics.
ScanResponse search_sessions(std::string_view query, std::optional<Provider> provider,
                             std::uint64_t limit);

struct ContentSearch {
  enum class Outcome { Matched, NoMatch, Failed };
  Outcome outcome = Outcome::NoMatch;
  std::vector<std::string> snippets;       // Matched: 1 to 3, distinct, in message order
  std::uint64_t count = 0;                 // Matched: occurrences over all messages examined
  std::optional<ParseDiagnostic> failure;  // Failed: the one diagnostic
};

// Searches the messages among the first 8,000 lines of the session's transcript (its
// `source_path`) for `needle` (already trimmed and lowercased, not empty). A line that cannot be
// read or parsed, blank lines included, fails the whole session.
ContentSearch search_session_content(const ExternalSessionSummary& summary,
                                     std::string_view needle);

}  // namespace sessions
