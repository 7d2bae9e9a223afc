// The records the helper prints: session summaries, transcript entries and the two documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace sessions {

inline constexpr std::string_view kStatusOk = "ok";
inline constexpr std::string_view kStatusWarning = "warning";

// A problem with one session file or line (diagnostic.h makes them). Such problems never fail a
// run: they travel inside the printed document.
struct ParseDiagnostic {
  std::string provider;               // "codex", "claude" or "kiro"
  std::string source_path;            // UTF-8, invalid sequences replaced by U+FFFD
  std::string parser;                 // always kParserName (diagnostic.h)
  std::optional<std::uint64_t> line;  // 1-based; absent for a whole-file problem
  std::string context;
  std::string message;

  friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

// Written with its members in this order, each under its camel-case name.
struct ExternalSessionSummary {
  std::string provider;       // identifier
  std::string provider_name;  // display name
  std::string session_id;
  std::string title;
  std::string project_path;
  std::string source_path;  // UTF-8 (lossy) form of the session file's path
  std::string created_at;
  std::string updated_at;
  std::uint64_t modified_at_epoch = 0;
  std::uint64_t message_count = 0;
  bool has_tool_activity = false;
  std::string parse_status = std::string(kStatusOk);
  std::vector<ParseDiagnostic> parse_errors;  // filled only by load
  std::optional<std::string> parent_session_id;
  std::optional<std::string> search_snippet;  // set by search
  std::vector<std::string> search_snippets;   // set by search
  std::uint64_t match_count = 0;              // set by search

  friend bool operator==(const ExternalSessionSummary&, const ExternalSessionSummary&) = default;
};

struct TranscriptEntry {
  std::string role;       // "user", "assistant", "system", "tool" (Claude Code: also others)
  std::string timestamp;  // the line's "timestamp" string, or ""
  std::string text;       // trimmed, never empty
  json::Value metadata;   // always an object

  friend bool operator==(const TranscriptEntry&, const TranscriptEntry&) = default;
};

// The document of scan and search.
struct ScanResponse {
  std::vector<ExternalSessionSummary> sessions;
  std::vector<ParseDiagnostic> diagnostics;
};

// The document of load.
struct TranscriptResponse {
  ExternalSessionSummary session;
  std::vector<TranscriptEntry> entries;
  std::vector<ParseDiagnostic> parse_errors;
};

}  // namespace sessions
