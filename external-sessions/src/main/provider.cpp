/*
 * Holds each provider's fixed identifier, display name, folder and extension in one constant table
 * indexed by the enumerator's value. The accessors each read one row, and provider_from_id walks
 * kAllProviders comparing identifiers.
 */
#include "external-sessions/src/main/provider.h"

namespace sessions {
namespace {

struct ProviderInfo {
  std::string_view id;
  std::string_view name;
  std::string_view folder;
  std::string_view extension;
};

// Rows must stay in the enumerators' numeric order because info indexes by that value: Claude,
// which is 1, reads the second row.
constexpr ProviderInfo kTable[] = {
    {"codex", "Codex", ".codex/sessions", "jsonl"},
    {"claude", "Claude Code", ".claude/projects", "jsonl"},
    {"kiro", "Kiro CLI", ".kiro/sessions/cli", "json"},
};

const ProviderInfo& info(Provider p) {
  return kTable[static_cast<int>(p)];
}

}  // namespace

std::string_view provider_id(Provider p) {
  return info(p).id;
}
std::string_view provider_name(Provider p) {
  return info(p).name;
}
std::string_view provider_folder(Provider p) {
  return info(p).folder;
}
std::string_view provider_extension(Provider p) {
  return info(p).extension;
}

std::optional<Provider> provider_from_id(std::string_view id) {
  for (Provider p : kAllProviders) {
    if (provider_id(p) == id) return p;
  }
  // An unknown or differently cased identifier finds no row.
  return std::nullopt;
}

}  // namespace sessions
