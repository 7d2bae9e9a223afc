// A file's summary made by itself, with a workspace of its own, as one worker makes it.
#pragma once

#include <string_view>
#include <vector>

#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions::testing {

inline ExternalSessionSummary summarize_alone(Provider provider, std::string_view path,
                                              std::vector<ParseDiagnostic>& diagnostics) {
  LineWorkspace workspace;
  return summarize_session(provider, path, diagnostics, workspace, nullptr);
}

}  // namespace sessions::testing
