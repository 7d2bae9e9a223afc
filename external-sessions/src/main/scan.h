// Finding the session files of the providers under HOME and listing their summaries.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "external-sessions/src/main/model.h"
#include "external-sessions/src/main/provider.h"

namespace sessions {

inline constexpr std::uint64_t kDefaultScanLimit = 500;
inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Every session of the selected providers (all three when none), sorted by compare_summaries and
// cut to `limit`; the diagnostics of every file read, cut sessions included. Never fails.
ScanResponse scan(std::optional<Provider> provider, std::uint64_t limit);

// Appends every file under `folder` whose extension equals `extension`, depth first in listing
// order, following links (a folder already on the current descent is not re-entered).
void collect_files_into(const std::string& folder, std::string_view extension,
                        std::vector<std::string>& paths);

// Newest modification first, then updatedAt descending, then provider and title ascending.
std::strong_ordering compare_summaries(const ExternalSessionSummary& a,
                                       const ExternalSessionSummary& b);

}  // namespace sessions
