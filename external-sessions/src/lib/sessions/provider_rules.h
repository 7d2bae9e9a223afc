// What a provider is to the helper: its names and folder, how its transcript lines become
// entries, what its lines tell of a session, and how its session files are summarised and loaded.
// Each provider's rules are one ProviderRules in its own file under providers/ (codex.cpp,
// claude.cpp, kiro.cpp), named in the table below. This header holds only what the rules are made
// of: entry.cpp, summary.cpp and load.cpp apply them and include it, and the provider files,
// which build on entry.h and summary.h, include it too, so every include runs downwards.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "external-sessions/src/lib/lines/line_value.h"
#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/sessions/line_observer.h"
#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/records.h"

namespace sessions {

// The top-level members of a line that the entry rules and the summary pass read under a provider,
// found in one pass over the line: element i is the value of the provider's i-th member name
// (ProviderRules::member_names); the others stay null.
inline constexpr std::size_t kMaxLineMembers = 8;
using LineMembers = std::array<LineValue, kMaxLineMembers>;

// A place of a line's text (ProviderRules::text_sources): the line itself.
inline constexpr std::size_t kWholeLine = static_cast<std::size_t>(-1);

// The index of `name` in a provider's member names: naming a member that is not there does not
// compile.
template <std::size_t N>
consteval std::size_t member_index(const std::string_view (&names)[N], std::string_view name) {
  static_assert(N <= kMaxLineMembers);
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  throw "not one of the provider's member names";
}

struct ProviderRules {
  std::string_view id;         // the command-line name and the "provider" member
  std::string_view name;       // the "providerName" member
  std::string_view folder;     // relative to HOME
  std::string_view extension;  // of the session files collected

  // The top-level members of a line that the rules below read (at most kMaxLineMembers), found
  // in one pass over the line: element i of LineMembers is member_names[i]'s value.
  std::span<const std::string_view> member_names;
  // The index in member_names of the line's timestamp, which the entry and the summary take;
  // nothing when the provider's lines carry none.
  std::optional<std::size_t> timestamp;

  // Entry rules. Where the line's text lies: indices into member_names, or kWholeLine. The first
  // that gives a text gives the entry's; a line without text in any of them gives no entry.
  std::span<const std::size_t> text_sources;
  // The role of a line known to have a text: a fixed text, or a view into the line (valid while
  // the line is); nothing when the line gives no entry.
  std::optional<std::string_view> (*role)(const LineValue& line, const LineMembers& members);

  // Summary rules. What a line tells of the session besides its entry and its timestamp (both
  // taken by the shared pass); null when nothing.
  void (*take_members)(const LineValue& line, const LineMembers& members,
                       ExternalSessionSummary& summary);
  // The summary of one session file as scan collects it (summarize_jsonl for a transcript).
  ExternalSessionSummary (*summarize)(Provider provider, std::string_view path,
                                      std::vector<ParseDiagnostic>& diagnostics,
                                      LineWorkspace& workspace, LineObserver* observer);

  // Load rules. The file whose summary the document of the transcript at `source_path` carries;
  // null when it is the transcript itself.
  std::string (*path_to_summarize)(std::string_view source_path);
};

// The rules of each provider, defined in providers/<id>.cpp, in the order of the enumerators.
extern const ProviderRules kCodexRules;
extern const ProviderRules kClaudeRules;
extern const ProviderRules kKiroRules;
inline constexpr std::array<const ProviderRules*, kProviderCount> kProviderTable = {
    &kCodexRules, &kClaudeRules, &kKiroRules};

inline const ProviderRules& provider_rules(Provider provider) {
  return *kProviderTable[static_cast<std::size_t>(provider)];
}

// "codex", "claude", "kiro": the command-line name and the "provider" member.
inline std::string_view provider_id(Provider p) {
  return provider_rules(p).id;
}
// "Codex", "Claude Code", "Kiro CLI": the "providerName" member.
inline std::string_view provider_name(Provider p) {
  return provider_rules(p).name;
}
// The provider's folder relative to HOME, e.g. ".codex/sessions".
inline std::string_view provider_folder(Provider p) {
  return provider_rules(p).folder;
}
// The extension of the files collected for the provider ("jsonl", or "json" for Kiro CLI).
inline std::string_view provider_extension(Provider p) {
  return provider_rules(p).extension;
}

// Exact, case-sensitive match of an identifier; no aliases.
inline std::optional<Provider> provider_from_id(std::string_view id) {
  for (Provider p : kAllProviders) {
    if (provider_id(p) == id) return p;
  }
  return std::nullopt;
}

// For the provider files: a table of (raw role, role) pairs, and its look-up (nothing when `raw`
// is not in it).
using RoleTable = std::pair<std::string_view, std::string_view>;
template <std::size_t N>
std::optional<std::string_view> lookup_role(const std::array<RoleTable, N>& table,
                                            std::string_view raw) {
  for (const auto& [from, role] : table) {
    if (from == raw) return role;
  }
  return std::nullopt;
}

inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace sessions
