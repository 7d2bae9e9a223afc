// The load subcommand: one transcript as its summary, its first 2,000 entries and its problems.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "external-sessions/src/lib/output/output.h"
#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/records.h"

namespace sessions {

inline constexpr std::size_t kLoadEntryLimit = 2000;

// Reads the transcript at `source_path` (raw path bytes) under the provider's rules. Never fails:
// every problem is a diagnostic in the document, the summary pass's ahead of the load pass's.
TranscriptResponse load_document(Provider provider, std::string_view source_path);

// load_document written with print_json; the write error, if any.
[[nodiscard]] std::optional<WriteError> load_transcript(Provider provider,
                                                        std::string_view source_path);

}  // namespace sessions
