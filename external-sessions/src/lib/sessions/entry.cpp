#include "external-sessions/src/lib/sessions/entry.h"

#include <array>
#include <utility>

#include "common/text/white_space.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {
namespace {

// The members first_text tries, in this order.
constexpr std::array<std::string_view, 5> kTextMembers = {"text", "data", "content", "message",
                                                          "result"};

}  // namespace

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

// The value at a place of a line's text.
const LineValue& text_source(std::size_t place, const LineValue& line, const LineMembers& m) {
  return place == kWholeLine ? line : m[place];
}

}  // namespace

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

json::Value compact_metadata(const json::Value& line) {
  json::Object out;
  for (std::string_view name :
       {"type", "kind", "sessionId", "uuid", "parentUuid", "cwd", "timestamp"}) {
    if (const json::Value* m = line.find(name)) out.emplace(std::string(name), *m);
  }
  return json::Value(std::move(out));
}

LineMembers line_members(Provider provider, const LineValue& line) {
  LineMembers m;
  line.members_into(provider_rules(provider).member_names, m.data());
  return m;
}

std::optional<std::string_view> entry_role(Provider provider, const LineValue& line,
                                           const LineMembers& m) {
  const ProviderRules& rules = provider_rules(provider);
  // The text is decided before the role: a line without text never gives an entry.
  bool any = false;
  for (std::size_t place : rules.text_sources) {
    any = any || has_text(text_source(place, line, m));
  }
  if (!any) return std::nullopt;
  return rules.role(line, m);
}

std::optional<std::string_view> entry_role(Provider provider, const LineValue& line) {
  return entry_role(provider, line, line_members(provider, line));
}

std::optional<std::string> entry_text(Provider provider, const LineValue& line,
                                      const LineMembers& m) {
  for (std::size_t place : provider_rules(provider).text_sources) {
    if (std::optional<std::string> text = first_text(text_source(place, line, m))) return text;
  }
  return std::nullopt;
}

std::optional<std::string> entry_text(Provider provider, const LineValue& line) {
  return entry_text(provider, line, line_members(provider, line));
}

bool entry_text_pieces(Provider provider, const LineValue& line, const LineMembers& m,
                       const TextPiece& piece) {
  // A source that gives no text gave no piece either.
  for (std::size_t place : provider_rules(provider).text_sources) {
    if (text_pieces(text_source(place, line, m), piece)) return true;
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
  if (std::optional<std::size_t> t = provider_rules(provider).timestamp) {
    entry.timestamp = std::string(members[*t].as_string());
  }
  entry.text = std::move(*entry_text(provider, view, members));
  entry.metadata = compact_metadata(line);
  return entry;
}

}  // namespace sessions
