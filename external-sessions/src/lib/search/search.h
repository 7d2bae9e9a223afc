// The search subcommand: the sessions whose metadata or messages contain a query.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/records.h"

namespace sessions {

// The sessions of a scan without limit (of `provider`, or all three) whose metadata or first
// 8,000 transcript lines contain the trimmed, lowercased query, in the scan's order, at most
// `limit` of them. An empty needle gives the empty document without reading anything. Never
// fails: problems become diagnostics. The result does not depend on the number of workers.
ScanResponse search_sessions(std::string_view query, std::optional<Provider> provider,
                             std::uint64_t limit);

}  // namespace sessions
