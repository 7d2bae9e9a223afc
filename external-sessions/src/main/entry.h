// Turning one parsed transcript line into a uniform message record.
#pragma once

#include <optional>
#include <string>

#include "common/json/value.h"
#include "external-sessions/src/main/model.h"
#include "external-sessions/src/main/provider.h"

namespace sessions {

// The message of one line under the provider's rules, or nothing when the line is not a message.
std::optional<TranscriptEntry> transcript_entry(Provider provider, const json::Value& line);

// The role and text of the line's entry, without its timestamp and metadata: all that the summary
// pass needs of a line, at less cost than the whole entry.
struct EntryMessage {
  std::string role;
  std::string text;
};
std::optional<EntryMessage> entry_message(Provider provider, const json::Value& line);

// The readable text inside any value: trimmed of Unicode white space, never empty.
std::optional<std::string> first_text(const json::Value& value);

// The identifying members "type", "kind", "sessionId", "uuid", "parentUuid", "cwd", "timestamp"
// of the line that it has, deep-copied; an empty object for anything else.
json::Value compact_metadata(const json::Value& line);

}  // namespace sessions
