// The three coding agents whose session files the helper reads, and their fixed properties.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sessions {

// The index order is the order in which providers are visited when none is selected.
enum class Provider { Codex = 0, Claude = 1, Kiro = 2 };

inline constexpr std::array<Provider, 3> kAllProviders = {Provider::Codex, Provider::Claude,
                                                          Provider::Kiro};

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
