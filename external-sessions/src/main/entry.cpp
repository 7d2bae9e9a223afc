/*
 * Turns one parsed transcript line into a role and a text under each provider's rules (Codex,
 * Claude Code, Kiro). line_members pulls the provider's members out of the line once. entry_role
 * first requires text in those members and then maps the raw role through the provider's table.
 * entry_text and entry_text_pieces read the text from the same members. Text is found by walking
 * strings, every array element, and the object members text, data, content, message and result in
 * that order. transcript_entry combines role, text, timestamp and compact_metadata.
 */
#include "external-sessions/src/main/entry.h"

#include <array>
#include <utility>

#include "common/text/white_space.h"

namespace sessions {
namespace {

// The members first_text tries, in this order.
constexpr std::array<std::string_view, 5> kTextMembers = {"text", "data", "content", "message",
                                                          "result"};

using RoleTable = std::pair<std::string_view, std::string_view>;

// Looks `r` up in a table of (raw role, role); nothing when it is not there.
template <std::size_t N>
std::optional<std::string_view> lookup_role(const std::array<RoleTable, N>& table,
                                            std::string_view r) {
  // Linear search where the first matching raw role wins; the tables hold three to seven pairs.
  for (const auto& [raw, role] : table) {
    if (raw == r) return role;
  }
  return std::nullopt;
}

// The raw role is the payload's "role" when it is a string, else its "type"; for example
// "developer" maps to system and "function_call" to tool.
constexpr std::array<RoleTable, 7> kCodexRoles = {{
    {"user", "user"},
    {"assistant", "assistant"},
    {"system", "system"},
    {"developer", "system"},
    {"tool_call", "tool"},
    {"tool_result", "tool"},
    {"function_call", "tool"},
}};

// The raw role is the message's "role", else the line's "type".
constexpr std::array<RoleTable, 6> kClaudeRoles = {{
    {"user", "user"},
    {"assistant", "assistant"},
    {"system", "system"},
    {"tool", "tool"},
    {"tool_use", "tool"},
    {"tool_result", "tool"},
}};

// Kiro's raw role is the line's "kind"; the match is exact and case-sensitive.
constexpr std::array<RoleTable, 3> kKiroRoles = {{
    {"Prompt", "user"},
    {"ToolResults", "tool"},
    {"AssistantMessage", "assistant"},
}};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The role, once the line is known to have a text: a fixed text, the role R unchanged (Claude Code
// only), or no entry at all.
std::optional<std::string_view> codex_role(const LineValue& payload) {
  // With the payload {"type":"custom_tool_call"}, r is the type. It is not in the table, but it
  // contains "tool", so the result is "tool". Any other unmapped role gives no entry.
  auto [role, type] = payload.members(std::array<std::string_view, 2>{"role", "type"});
  std::string_view t = type.as_string();
  std::string_view r = role.is_string() ? role.as_string() : t;
  if (std::optional<std::string_view> mapped = lookup_role(kCodexRoles, r)) return mapped;
  if (contains(t, "tool")) return "tool";
  return std::nullopt;
}

std::optional<std::string_view> claude_role(std::string_view type, const LineValue& message) {
  std::optional<std::string_view> role = message.string_member("role");
  // The fallback checks look at `type`, not `r`. For example, type "summary" with no message role
  // returns "summary" unchanged, while type "queue-operation" gives no entry.
  std::string_view r = role ? *role : type;
  if (std::optional<std::string_view> mapped = lookup_role(kClaudeRoles, r)) return mapped;
  if (contains(type, "tool")) return "tool";
  if (type == "queue-operation") return std::nullopt;
  return r;
}

std::optional<std::string_view> kiro_role(std::string_view kind) {
  if (std::optional<std::string_view> mapped = lookup_role(kKiroRoles, kind)) return mapped;
  // Only a capital "Tool" matches, so for example "ToolUse" becomes tool.
  if (contains(kind, "Tool")) return "tool";
  return std::nullopt;
}

}  // namespace

// Numbers, booleans and null never count as text. An array has text if any element does; an object
// has text if any of the five text members does.
bool has_text(const LineValue& value) {
  if (value.is_string()) return !text::is_blank(value.as_string());
  if (value.is_array()) {
    bool any = false;
    value.for_each_element([&](const LineValue& element) { any = any || has_text(element); });
    return any;
  }
  if (value.is_object()) {
    for (const LineValue& m : value.members(kTextMembers)) {
      if (has_text(m)) return true;
    }
  }
  return false;
}

namespace {

// The leaves of first_text: the texts it joins with line feeds, in order; false when none.
bool text_pieces(const LineValue& value, const TextPiece& piece) {
  if (value.is_string()) {
    std::string_view t = text::trim(value.as_string());
    if (t.empty()) return false;
    piece(t);
    return true;
  }
  // Every array element contributes pieces. An object instead stops at its first member that gives
  // any, so {"text":"a","content":"b"} yields only "a", while ["a"," ","b"] yields "a" and "b".
  if (value.is_array()) {
    bool any = false;
    value.for_each_element([&](const LineValue& element) { any |= text_pieces(element, piece); });
    return any;
  }
  if (value.is_object()) {
    // A name whose member is missing or gives no text passes on to the next name.
    for (const LineValue& m : value.members(kTextMembers)) {
      if (text_pieces(m, piece)) return true;
    }
  }
  return false;
}

}  // namespace

// Pieces are joined with one line feed between them; ["a",{"text":"b"}] becomes "a\nb".
std::optional<std::string> first_text(const LineValue& value) {
  // Every piece is trimmed and non-empty, so the joined text is too.
  std::string joined;
  bool any = text_pieces(value, [&](std::string_view t) {
    if (!joined.empty()) joined += '\n';
    joined += t;
  });
  if (!any) return std::nullopt;
  return joined;
}

std::optional<std::string> first_text(const json::Value& value) {
  return first_text(LineValue(value));
}

// Copies only the listed members the line has, keeping no other member.
json::Value compact_metadata(const json::Value& line) {
  json::Object out;
  for (std::string_view name :
       {"type", "kind", "sessionId", "uuid", "parentUuid", "cwd", "timestamp"}) {
    if (const json::Value* m = line.find(name)) out.emplace(std::string(name), *m);
  }
  return json::Value(std::move(out));
}

// Members the provider's case does not name keep LineMembers' defaults; for example, a Kiro line
// never fills timestamp.
LineMembers line_members(Provider provider, const LineValue& line) {
  LineMembers m;
  switch (provider) {
    case Provider::Codex: {
      auto [timestamp, type, payload] =
          line.members(std::array<std::string_view, 3>{"timestamp", "type", "payload"});
      m.timestamp = timestamp;
      m.type = type;
      m.payload = payload;
      break;
    }
    case Provider::Claude: {
      auto [timestamp, type, message, session_id, cwd, parent_uuid] =
          line.members(std::array<std::string_view, 6>{"timestamp", "type", "message", "sessionId",
                                                       "cwd", "parentUuid"});
      m.timestamp = timestamp;
      m.type = type;
      m.message = message;
      m.session_id = session_id;
      m.cwd = cwd;
      m.parent_uuid = parent_uuid;
      break;
    }
    case Provider::Kiro: {
      auto [kind, data] = line.members(std::array<std::string_view, 2>{"kind", "data"});
      m.kind = kind;
      m.data = data;
      break;
    }
  }
  return m;
}

std::optional<std::string_view> entry_role(Provider provider, const LineValue& line,
                                           const LineMembers& m) {
  // The text is decided before the role: a line without text never gives an entry.
  switch (provider) {
    case Provider::Codex:
      if (!has_text(m.payload)) return std::nullopt;
      return codex_role(m.payload);
    case Provider::Claude:
      // Claude Code falls back to the whole line when its message has no text, the same fallback
      // entry_text and entry_text_pieces use.
      if (!has_text(m.message) && !has_text(line)) return std::nullopt;
      return claude_role(m.type.as_string(), m.message);
    case Provider::Kiro:
      if (!has_text(m.data)) return std::nullopt;
      return kiro_role(m.kind.as_string());
  }
  return std::nullopt;
}

std::optional<std::string_view> entry_role(Provider provider, const LineValue& line) {
  return entry_role(provider, line, line_members(provider, line));
}

// Reads the same values entry_role checked, so a line given a role is read for text in the same
// place.
std::optional<std::string> entry_text(Provider provider, const LineValue& line,
                                      const LineMembers& m) {
  switch (provider) {
    case Provider::Codex:
      return first_text(m.payload);
    case Provider::Claude: {
      std::optional<std::string> text = first_text(m.message);
      return text ? text : first_text(line);
    }
    case Provider::Kiro:
      return first_text(m.data);
  }
  return std::nullopt;
}

std::optional<std::string> entry_text(Provider provider, const LineValue& line) {
  return entry_text(provider, line, line_members(provider, line));
}

// Streams the pieces that entry_text would join. For Claude Code, `||` walks the whole line only
// when the message gave no piece.
bool entry_text_pieces(Provider provider, const LineValue& line, const LineMembers& m,
                       const TextPiece& piece) {
  switch (provider) {
    case Provider::Codex:
      return text_pieces(m.payload, piece);
    case Provider::Claude:
      return text_pieces(m.message, piece) || text_pieces(line, piece);
    case Provider::Kiro:
      return text_pieces(m.data, piece);
  }
  return false;
}

std::optional<TranscriptEntry> transcript_entry(Provider provider, const json::Value& line) {
  LineValue view(line);
  LineMembers members = line_members(provider, view);
  std::optional<std::string_view> role = entry_role(provider, view, members);
  if (!role) return std::nullopt;
  TranscriptEntry entry;
  entry.role = std::string(*role);
  // Kiro lines have no timestamp member in line_members, so their entries keep the default
  // timestamp.
  if (provider != Provider::Kiro) entry.timestamp = std::string(members.timestamp.as_string());
  // entry_role returned a role only after has_text found text in the values entry_text reads here.
  entry.text = std::move(*entry_text(provider, view, members));
  entry.metadata = compact_metadata(line);
  return entry;
}

}  // namespace sessions
