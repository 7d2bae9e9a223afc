/*
 * Fills a ParseDiagnostic for one session file or line from its provider, raw path, optional line
 * number, context and message, stamping the fixed parser name on every record.
 */
#include "external-sessions/src/lib/sessions/diagnostic.h"

#include "external-sessions/src/lib/sessions/paths.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {

ParseDiagnostic diagnostic(Provider provider, std::string_view path,
                           std::optional<std::uint64_t> line, std::string_view context,
                           std::string message) {
  ParseDiagnostic d;
  d.provider = std::string(provider_id(provider));
  d.source_path = lossy_utf8(path);
  d.parser = std::string(kParserName);
  d.line = line;
  d.context = std::string(context);
  // The message arrives by value, so an owned error text is moved through without another copy.
  d.message = std::move(message);
  return d;
}

}  // namespace sessions
