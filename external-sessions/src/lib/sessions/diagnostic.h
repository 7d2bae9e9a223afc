// Making the record of a problem with one session file or line (ParseDiagnostic, records.h), and
// the texts such records carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/records.h"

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

// `path` is the raw bytes of the file-system path. The message is taken over (pass a fixed text
// as std::string(kMessage...), or move an owned error text in).
ParseDiagnostic diagnostic(Provider provider, std::string_view path,
                           std::optional<std::uint64_t> line, std::string_view context,
                           std::string message);

}  // namespace sessions
