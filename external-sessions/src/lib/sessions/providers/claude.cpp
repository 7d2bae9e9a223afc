// Claude Code: transcripts under ~/.claude/projects, one JSON line per event, the message in
// "message" or else the line itself; the lines carry the session's id, folder and parent.
#include <array>
#include <string_view>

#include "external-sessions/src/lib/sessions/entry.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions {
namespace {

// The members found in one pass over each line; member_index checks each name below at compile
// time.
constexpr std::string_view kMembers[] = {"timestamp", "type", "message",
                                         "sessionId", "cwd",  "parentUuid"};
constexpr std::size_t kTimestamp = member_index(kMembers, "timestamp");
constexpr std::size_t kType = member_index(kMembers, "type");
constexpr std::size_t kMessage = member_index(kMembers, "message");
constexpr std::size_t kSessionId = member_index(kMembers, "sessionId");
constexpr std::size_t kCwd = member_index(kMembers, "cwd");
constexpr std::size_t kParentUuid = member_index(kMembers, "parentUuid");

constexpr std::array<RoleTable, 6> kRoles = {{
    {"user", "user"},
    {"assistant", "assistant"},
    {"system", "system"},
    {"tool", "tool"},
    {"tool_use", "tool"},
    {"tool_result", "tool"},
}};

// The message member first, then the whole line when message yields no text.
constexpr std::size_t kTextSources[] = {kMessage, kWholeLine};

// A role that is not in the table is the entry's role unchanged.
std::optional<std::string_view> role(const LineValue&, const LineMembers& m) {
  std::string_view type = m[kType].as_string();
  std::optional<std::string_view> role = m[kMessage].string_member("role");
  // A role inside message wins over the line's type, which stands in when message has none.
  std::string_view r = role ? *role : type;
  if (std::optional<std::string_view> mapped = lookup_role(kRoles, r)) return mapped;
  // For unmapped roles, a type containing "tool" makes a tool entry and queue operations give no
  // entry. Anything else, such as a "progress" line, keeps its raw role.
  if (contains(type, "tool")) return "tool";
  if (type == "queue-operation") return std::nullopt;
  return r;
}

void take_members(const LineValue& line, const LineMembers& m, ExternalSessionSummary& s) {
  // Each line overwrites what earlier lines set, so the last sessionId and cwd the pass reads win.
  if (m[kSessionId].is_string()) s.session_id = m[kSessionId].as_string();
  if (m[kCwd].is_string()) s.project_path = m[kCwd].as_string();
  // An empty parentUuid names no parent and leaves any earlier one in place.
  if (m[kParentUuid].is_string() && !m[kParentUuid].as_string().empty()) {
    s.parent_session_id = m[kParentUuid].as_string();
  }
  // This runs before the entry rules and sets the title even when a user message already gave one.
  if (m[kType].is_string() && m[kType].as_string() == "ai-title") {
    if (std::optional<std::string> t = first_text(line)) s.title = title_from_text(*t);
  }
}

}  // namespace

// Summarised by the shared JSONL pass, with no separate file to summarise.
constexpr ProviderRules kClaudeRules = {
    .id = "claude",
    .name = "Claude Code",
    .folder = ".claude/projects",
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
