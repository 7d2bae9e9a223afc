// The coding agents whose session files the helper reads. What each one is to the helper (its
// names, its folder, its rules) is its ProviderRules (provider_rules.h); adding a provider is its
// file under providers/, an enumerator here and a row of the table there.
#pragma once

#include <array>
#include <cstddef>

namespace sessions {

// The enumerators index the providers' table, whose order is the order in which providers are
// visited when none is selected.
enum class Provider { Codex = 0, Claude = 1, Kiro = 2 };
inline constexpr std::size_t kProviderCount = 3;

inline constexpr std::array<Provider, kProviderCount> kAllProviders = [] {
  std::array<Provider, kProviderCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Provider>(i);
  return all;
}();

}  // namespace sessions
