#include "external-sessions/src/main/entry.h"

#include <array>
#include <utility>

#include "external-sessions/src/main/unicode.h"

namespace sessions {
namespace {

// A member's text when it is a JSON string; nullptr otherwise (also for non-objects).
const std::string* string_member(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  return m != nullptr && m->is_string() ? &m->as_string() : nullptr;
}

std::string_view string_or_empty(const json::Value& v, std::string_view name) {
  const std::string* s = string_member(v, name);
  return s != nullptr ? std::string_view(*s) : std::string_view();
}

const json::Value& member_or_null(const json::Value& v, std::string_view name) {
  static const json::Value kNull;
  const json::Value* m = v.find(name);
  return m != nullptr ? *m : kNull;
}

// Looks `r` up in a table of (raw role, role); nullptr when it is not there.
template <std::size_t N>
const char* lookup_role(const std::array<std::pair<std::string_view, const char*>, N>& table,
                        std::string_view r) {
  for (const auto& [raw, role] : table) {
    if (raw == r) return role;
  }
  return nullptr;
}

constexpr std::array<std::pair<std::string_view, const char*>, 7> kCodexRoles = {{
    {"user", "user"},
    {"assistant", "assistant"},
    {"system", "system"},
    {"developer", "system"},
    {"tool_call", "tool"},
    {"tool_result", "tool"},
    {"function_call", "tool"},
}};

constexpr std::array<std::pair<std::string_view, const char*>, 6> kClaudeRoles = {{
    {"user", "user"},
    {"assistant", "assistant"},
    {"system", "system"},
    {"tool", "tool"},
    {"tool_use", "tool"},
    {"tool_result", "tool"},
}};

constexpr std::array<std::pair<std::string_view, const char*>, 3> kKiroRoles = {{
    {"Prompt", "user"},
    {"ToolResults", "tool"},
    {"AssistantMessage", "assistant"},
}};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A role text, or the role R unchanged (Claude Code only), or no entry at all.
std::optional<std::string> codex_role(const json::Value& payload) {
  const std::string* role = string_member(payload, "role");
  std::string_view r = role != nullptr ? std::string_view(*role) : string_or_empty(payload, "type");
  if (const char* mapped = lookup_role(kCodexRoles, r)) return mapped;
  if (contains(string_or_empty(payload, "type"), "tool")) return "tool";
  return std::nullopt;
}

std::optional<std::string> claude_role(const json::Value& line, const json::Value& message) {
  const std::string* role = string_member(message, "role");
  std::string_view type = string_or_empty(line, "type");
  std::string_view r = role != nullptr ? std::string_view(*role) : type;
  if (const char* mapped = lookup_role(kClaudeRoles, r)) return mapped;
  if (contains(type, "tool")) return "tool";
  if (type == "queue-operation") return std::nullopt;
  return std::string(r);
}

std::optional<std::string> kiro_role(const json::Value& line) {
  std::string_view k = string_or_empty(line, "kind");
  if (const char* mapped = lookup_role(kKiroRoles, k)) return mapped;
  if (contains(k, "Tool")) return "tool";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String: {
      std::string_view t = trim_white_space(value.as_string());
      if (t.empty()) return std::nullopt;
      return std::string(t);
    }
    case json::Kind::List: {
      std::string joined;
      bool any = false;
      for (const json::Value& element : value.as_array()) {
        std::optional<std::string> t = first_text(element);
        if (!t) continue;
        if (any) joined += '\n';
        joined += *t;
        any = true;
      }
      // Every piece is trimmed and non-empty, so the joined text is too.
      if (!any) return std::nullopt;
      return joined;
    }
    case json::Kind::Map: {
      for (std::string_view name : {"text", "data", "content", "message", "result"}) {
        const json::Value* m = value.find(name);
        if (m == nullptr) continue;
        if (std::optional<std::string> t = first_text(*m)) return t;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

json::Value compact_metadata(const json::Value& line) {
  json::Object out;
  for (std::string_view name :
       {"type", "kind", "sessionId", "uuid", "parentUuid", "cwd", "timestamp"}) {
    if (const json::Value* m = line.find(name)) out.emplace(std::string(name), *m);
  }
  return json::Value(std::move(out));
}

std::optional<EntryMessage> entry_message(Provider provider, const json::Value& line) {
  // The text is decided before the role: a line without text never gives an entry.
  std::optional<std::string> text;
  std::optional<std::string> role;
  switch (provider) {
    case Provider::Codex: {
      const json::Value& payload = member_or_null(line, "payload");
      text = first_text(payload);
      if (!text) return std::nullopt;
      role = codex_role(payload);
      break;
    }
    case Provider::Claude: {
      const json::Value& message = member_or_null(line, "message");
      text = first_text(message);
      if (!text) text = first_text(line);
      if (!text) return std::nullopt;
      role = claude_role(line, message);
      break;
    }
    case Provider::Kiro: {
      text = first_text(member_or_null(line, "data"));
      if (!text) return std::nullopt;
      role = kiro_role(line);
      break;
    }
  }
  if (!role) return std::nullopt;
  return EntryMessage{std::move(*role), std::move(*text)};
}

std::optional<TranscriptEntry> transcript_entry(Provider provider, const json::Value& line) {
  std::optional<EntryMessage> message = entry_message(provider, line);
  if (!message) return std::nullopt;
  TranscriptEntry entry;
  entry.role = std::move(message->role);
  if (provider != Provider::Kiro) entry.timestamp = std::string(string_or_empty(line, "timestamp"));
  entry.text = std::move(message->text);
  entry.metadata = compact_metadata(line);
  return entry;
}

}  // namespace sessions
