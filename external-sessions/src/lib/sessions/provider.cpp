/*
 * Answers each provider's names, folder and extension from its row of the rules table, and maps an
 * identifier back to a provider by trying each id in enumerator order.
 */
#include "external-sessions/src/lib/sessions/provider.h"

#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {

std::string_view provider_id(Provider p) {
  return provider_rules(p).id;
}
std::string_view provider_name(Provider p) {
  return provider_rules(p).name;
}
std::string_view provider_folder(Provider p) {
  return provider_rules(p).folder;
}
std::string_view provider_extension(Provider p) {
  return provider_rules(p).extension;
}

std::optional<Provider> provider_from_id(std::string_view id) {
  for (Provider p : kAllProviders) {
    if (provider_id(p) == id) return p;
  }
  return std::nullopt;
}

}  // namespace sessions
