// Any input is accepted or refused, never crashes; what is accepted survives a write and a
// re-read unchanged, in both writer forms; the cursor's skip agrees with the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
  check(skipped == r.ok);
  if (!r.ok) {
    check(cursor.error().message() == r.error.message());
    check(r.error.line >= 1);
    return 0;
  }
  for (const std::string& written : {json::to_compact(r.value), json::to_pretty(r.value)}) {
    const json::ParseResult again = json::parse(written);
    check(again.ok);
    check(again.value == r.value);
    check(json::to_compact(again.value) == json::to_compact(r.value));
  }
  return 0;
}
