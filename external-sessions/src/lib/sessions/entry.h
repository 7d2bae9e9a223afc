// Turning one parsed transcript line into a uniform message record.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "external-sessions/src/lib/lines/line_value.h"
#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"
#include "external-sessions/src/lib/sessions/records.h"

namespace sessions {

// The message of one line under the provider's rules, or nothing when the line is not a message.
std::optional<TranscriptEntry> transcript_entry(Provider provider, const json::Value& line);

LineMembers line_members(Provider provider, const LineValue& line);

// The parts of the entry rules that the summary pass and search need, read in place. The role of
// the line's entry, or nothing when the line gives no entry (no text, or a role that is none):
// a fixed text, or for Claude Code possibly the line's own role text (valid while the line is).
std::optional<std::string_view> entry_role(Provider provider, const LineValue& line,
                                           const LineMembers& members);
std::optional<std::string_view> entry_role(Provider provider, const LineValue& line);
// The text of the line's entry, when the line has a text.
std::optional<std::string> entry_text(Provider provider, const LineValue& line,
                                      const LineMembers& members);
std::optional<std::string> entry_text(Provider provider, const LineValue& line);
// The pieces that entry_text joins with line feeds, in order: each trimmed and non-empty, a view
// into the line (so search counts in them without building the text). False when there are none.
using TextPiece = std::function<void(std::string_view)>;
bool entry_text_pieces(Provider provider, const LineValue& line, const LineMembers& members,
                       const TextPiece& piece);

// The readable text inside any value: trimmed of Unicode white space, never empty.
std::optional<std::string> first_text(const json::Value& value);
std::optional<std::string> first_text(const LineValue& value);
// Whether first_text gives a text, without building it.
bool has_text(const LineValue& value);

// The identifying members "type", "kind", "sessionId", "uuid", "parentUuid", "cwd", "timestamp"
// of the line that it has, deep-copied; an empty object for anything else.
json::Value compact_metadata(const json::Value& line);

}  // namespace sessions
