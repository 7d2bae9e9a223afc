#include "common/text/lowercase.h"

#include <unicode/ucasemap.h>

#include <climits>
#include <memory>

#include "common/text/utf8.h"

namespace text {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// One case map per thread: opening one costs more than lowercasing a short text.
UCaseMap* case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> m(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) m.reset();
    return m;
  }();
  return map.get();
}

void lower_ascii(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    out[start + i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

// Lowercases the non-ASCII rest with ICU. False when ICU is unavailable or refuses the text.
bool lower_icu(std::string& out, std::string_view s) {
  UCaseMap* map = case_map();
  if (!map || s.size() > INT_MAX / 3) return false;
  const std::size_t prefix = out.size();
  // Lowercasing grows a text by at most a factor of three (U+0130 takes 2 bytes and gives 3).
  out.resize(prefix + s.size() * 3 + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      ucasemap_utf8ToLower(map, out.data() + prefix, static_cast<int32_t>(out.size() - prefix),
                           s.data(), static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) {
    out.resize(prefix);
    return false;
  }
  out.resize(prefix + static_cast<std::size_t>(n));
  return true;
}

}  // namespace

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // The final-sigma rule looks at the whole word around a sigma (case-ignorable characters such
  // as an apostrophe included), so a text with any non-ASCII byte goes to ICU whole.
  if (ascii_prefix_length(s) == s.size() || !lower_icu(out, s)) lower_ascii(out, s);
  return out;
}

}  // namespace text
