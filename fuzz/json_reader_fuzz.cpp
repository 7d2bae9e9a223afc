// Any input is accepted or refused, never crashes; what is accepted survives a write and a
// re-read unchanged, in both writer forms; the cursor's skip agrees with the reader, except that
// a skipped number need not fit in a double.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/json/cursor.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace {

// A fuzz input that breaks one of the properties aborts, so libFuzzer keeps it.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const json::ParseResult r = json::parse(text);

  json::Cursor cursor(text);
  const bool skipped = cursor.skip_value() && cursor.expect_end();
  if (!r.ok() && r.error().description == "number out of range") {
    // The skip gets past that number and may only fail further on.
    const json::ParseError& e = cursor.error();
    check(skipped || std::pair(e.line, e.column) >= std::pair(r.error().line, r.error().column));
    return 0;
  }
  check(skipped == r.ok());
  if (!r.ok()) {
    check(cursor.error().message() == r.error().message());
    check(r.error().line >= 1);
    return 0;
  }
  for (const std::string& written : {json::to_compact(r.value()), json::to_pretty(r.value())}) {
    const json::ParseResult again = json::parse(written);
    check(again.ok());
    check(again.value() == r.value());
    check(json::to_compact(again.value()) == json::to_compact(r.value()));
  }
  return 0;
}
