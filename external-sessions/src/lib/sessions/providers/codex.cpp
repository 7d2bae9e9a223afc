// Codex: rollout transcripts under ~/.codex/sessions, one JSON line per event, the message in
// "payload"; a "session_meta" line names the session and its folder.
#include <array>
#include <string_view>

#include "external-sessions/src/lib/sessions/provider_rules.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions {
namespace {

// Only payload holds the message; its role and type are read from it when needed, not as line
// members.
constexpr std::string_view kMembers[] = {"timestamp", "type", "payload"};
constexpr std::size_t kTimestamp = member_index(kMembers, "timestamp");
constexpr std::size_t kType = member_index(kMembers, "type");
constexpr std::size_t kPayload = member_index(kMembers, "payload");

constexpr std::array<RoleTable, 7> kRoles = {{
    {"user", "user"},
    {"assistant", "assistant"},
    {"system", "system"},
    {"developer", "system"},
    {"tool_call", "tool"},
    {"tool_result", "tool"},
    {"function_call", "tool"},
}};

// Payload is the only place of text, so a line without it gives no entry.
constexpr std::size_t kTextSources[] = {kPayload};

std::optional<std::string_view> role(const LineValue&, const LineMembers& m) {
  // The payload's role wins, and its type stands in when it has none: a payload of type
  // "function_call" with no role maps to tool.
  auto [role, type] = m[kPayload].members(std::array<std::string_view, 2>{"role", "type"});
  std::string_view t = type.as_string();
  std::string_view r = role.is_string() ? role.as_string() : t;
  if (std::optional<std::string_view> mapped = lookup_role(kRoles, r)) return mapped;
  if (contains(t, "tool")) return "tool";
  // An unmapped role whose type lacks "tool" gives no entry and is not counted.
  return std::nullopt;
}

void take_members(const LineValue&, const LineMembers& m, ExternalSessionSummary& s) {
  // Only a "session_meta" line names the session. Its payload's id and cwd replace the file-name
  // id that summarize_jsonl set first.
  if (!m[kType].is_string() || m[kType].as_string() != "session_meta") return;
  auto [id, cwd] = m[kPayload].members(std::array<std::string_view, 2>{"id", "cwd"});
  if (id.is_string()) s.session_id = id.as_string();
  if (cwd.is_string()) s.project_path = cwd.as_string();
}

}  // namespace

constexpr ProviderRules kCodexRules = {
    .id = "codex",
    .name = "Codex",
    .folder = ".codex/sessions",
    .extension = "jsonl",
    .member_names = kMembers,
    .timestamp = kTimestamp,
    .text_sources = kTextSources,
    .role = role,
    .take_members = take_members,
    .summarize = summarize_jsonl,
    .path_to_summarize = nullptr,
};

}  // namespace sessions
