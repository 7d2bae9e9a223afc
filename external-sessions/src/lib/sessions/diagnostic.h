// A problem with one session file or line. Such problems never fail a run: they travel inside the
// printed document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "external-sessions/src/lib/sessions/provider.h"

namespace sessions {

inline constexpr std::string_view kParserName =
    "zorvelqovas-external-sessions-helper/" ZORVEL_VERSION;

// Contexts.
inline constexpr std::string_view kContextOpen = "open";
inline constexpr std::string_view kContextRead = "read";
inline constexpr std::string_view kContextJsonl = "jsonl";
inline constexpr std::string_view kContextMetadata = "metadata";
inline constexpr std::string_view kContextSearchOpen = "search.open";
inline constexpr std::string_view kContextSearchRead = "search.read";
inline constexpr std::string_view kContextSearchJsonl = "search.jsonl";

// Fixed messages.
inline constexpr std::string_view kMessageOpenFailed = "source file could not be opened";
inline constexpr std::string_view kMessageLineUnreadable = "line could not be read";

struct ParseDiagnostic {
  std::string provider;               // "codex", "claude" or "kiro"
  std::string source_path;            // UTF-8, invalid sequences replaced by U+FFFD
  std::string parser;                 // always kParserName
  std::optional<std::uint64_t> line;  // 1-based; absent for a whole-file problem
  std::string context;
  std::string message;

  friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

// `path` is the raw bytes of the file-system path. The message is taken over (pass a fixed text
// as std::string(kMessage...), or move an owned error text in).
ParseDiagnostic diagnostic(Provider provider, std::string_view path,
                           std::optional<std::uint64_t> line, std::string_view context,
                           std::string message);

}  // namespace sessions
