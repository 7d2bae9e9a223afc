// One transcript line of the external-sessions helper, for each provider: the line parser's fast
// path agrees with the exact JSON reader (accepts the same lines, builds the same value, gives the
// same error text) and so does its in-place path, whose view of the line gives the same role and
// text as the entry built from the exact reader's value; an entry made from an accepted line has a
// known role (Claude Code: any role), a trimmed non-empty text and object metadata, and is written
// as valid JSON.
//
// Input: the first byte picks the provider; the rest is the line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/reader.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"
#include "external-sessions/src/lib/lines/line_parser.h"
#include "external-sessions/src/lib/output/output.h"
#include "external-sessions/src/lib/sessions/entry.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_text(const std::string& text) {
  FUZZ_CHECK(!text.empty());
  FUZZ_CHECK(text::is_valid_utf8(text));
  FUZZ_CHECK(text::trim(text).size() == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static sessions::LineParser parser;
  const sessions::Provider provider = sessions::kAllProviders[data[0] % 3];
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The line reader hands on only valid UTF-8 without line feeds.
  if (!text::is_valid_utf8(line) || line.find('\n') != std::string_view::npos) return 0;

  const common::Result<json::Value> parsed = parser.parse(line);
  const json::ParseResult exact = json::parse(line);
  FUZZ_CHECK(parsed.ok() == exact.ok());
  if (!parsed) {
    FUZZ_CHECK(parsed.error() == exact.error().message());
    const common::Result<sessions::LineValue, sessions::LineError> in_place =
        parser.parse_in_place(line, false);
    FUZZ_CHECK(!in_place && in_place.error().kind == sessions::LineError::Kind::InvalidJson &&
               in_place.error().text == parsed.error());
    return 0;
  }
  FUZZ_CHECK(parsed.value() == exact.value());

  if (const std::optional<std::string> first = sessions::first_text(parsed.value())) {
    check_text(*first);
  }
  FUZZ_CHECK(sessions::compact_metadata(parsed.value()).is_object());
  const std::optional<sessions::TranscriptEntry> entry =
      sessions::transcript_entry(provider, parsed.value());
  {
    // The same line read in place (the view is valid until the parser's next line).
    const common::Result<sessions::LineValue, sessions::LineError> in_place =
        parser.parse_in_place(line, false);
    FUZZ_CHECK(in_place.ok());
    const std::optional<std::string_view> role = sessions::entry_role(provider, in_place.value());
    FUZZ_CHECK(role.has_value() == entry.has_value());
    if (entry) {
      FUZZ_CHECK(*role == entry->role);
      FUZZ_CHECK(sessions::entry_text(provider, in_place.value()) == entry->text);
    }
    FUZZ_CHECK(sessions::first_text(in_place.value()) == sessions::first_text(parsed.value()));
  }
  if (!entry) return 0;
  // Only Claude Code keeps a role it does not know, as written (even an empty one).
  if (provider != sessions::Provider::Claude) {
    const std::string& r = entry->role;
    FUZZ_CHECK(r == "user" || r == "assistant" || r == "system" || r == "tool");
  }
  check_text(entry->text);
  FUZZ_CHECK(entry->metadata.is_object());
  FUZZ_CHECK(json::parse(sessions::to_json(*entry)).ok());
  return 0;
}
