// The coding agents whose session files the helper reads. Each provider's rules live in one file
// under providers/; adding a provider is that file, an enumerator and a row of the table below.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace sessions {

struct ProviderRules;  // providers/provider_rules.h

// The rules of each provider, defined in providers/<id>.cpp.
extern const ProviderRules kCodexRules;
extern const ProviderRules kClaudeRules;
extern const ProviderRules kKiroRules;

// The enumerators index the table, whose order is the order in which providers are visited when
// none is selected.
enum class Provider { Codex = 0, Claude = 1, Kiro = 2 };
inline constexpr std::array<const ProviderRules*, 3> kProviderTable = {&kCodexRules, &kClaudeRules,
                                                                       &kKiroRules};

inline constexpr std::array<Provider, kProviderTable.size()> kAllProviders = [] {
  std::array<Provider, kProviderTable.size()> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Provider>(i);
  return all;
}();

// "codex", "claude", "kiro": the command-line name and the "provider" member.
std::string_view provider_id(Provider p);
// "Codex", "Claude Code", "Kiro CLI": the "providerName" member.
std::string_view provider_name(Provider p);
// The provider's folder relative to HOME, e.g. ".codex/sessions".
std::string_view provider_folder(Provider p);
// The extension of the files collected for the provider ("jsonl", or "json" for Kiro CLI).
std::string_view provider_extension(Provider p);

// Exact, case-sensitive match of an identifier; no aliases.
std::optional<Provider> provider_from_id(std::string_view id);

}  // namespace sessions
