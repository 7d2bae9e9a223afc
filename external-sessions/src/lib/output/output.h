// Writing the one JSON document of a run: compact, member by member, then one line feed.
#pragma once

#include <optional>
#include <string>

#include "external-sessions/src/lib/sessions/records.h"

namespace sessions {

inline constexpr std::string_view kWriteContext = "write JSON response";

// A failed write of the document; `error_number` is the errno of the failing write.
struct WriteError {
  int error_number = 0;
};

// Writes the document to standard output followed by one line feed. Nothing on success; the
// write error otherwise (the caller reports it with the context kWriteContext).
[[nodiscard]] std::optional<WriteError> print_json(const ScanResponse& document);
[[nodiscard]] std::optional<WriteError> print_json(const TranscriptResponse& document);

// The same to any descriptor (tests write to pipes and files).
[[nodiscard]] std::optional<WriteError> print_json_to(int fd, const ScanResponse& document);
[[nodiscard]] std::optional<WriteError> print_json_to(int fd, const TranscriptResponse& document);

// The compact JSON form of single records, as print_json writes them (for tests and callers
// that need one record's text).
std::string to_json(const ExternalSessionSummary& summary);
std::string to_json(const TranscriptEntry& entry);
std::string to_json(const ParseDiagnostic& diagnostic);

}  // namespace sessions
