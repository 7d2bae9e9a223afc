#include "common/text/grapheme.h"

#include <utf8proc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text/utf8.h"

namespace text {

bool ClusterBreaks::begins_cluster(char32_t cp) {
  // The first code point is not handed to the algorithm: there is nothing to break from.
  const bool begins =
      first_ || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev_),
                                                 static_cast<utf8proc_int32_t>(cp), &state_);
  first_ = false;
  prev_ = cp;
  return begins;
}

char32_t composed_first(char32_t first, std::u32string_view rest) {
  if (rest.empty()) {
    // A lone character without a canonical decomposition is its own composed form. One with a
    // decomposition mostly composes back to itself, but not always (U+212B ANGSTROM SIGN is
    // U+00C5, U+0958 stays decomposed): it takes the general way.
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(first));
    if (p->decomp_seqindex == UINT16_MAX || p->decomp_type != 0) return first;
  }
  // Decomposing puts the marks in canonical order; composing then gives the NFC form. The
  // buffers are kept from call to call.
  thread_local std::string bytes;
  thread_local std::vector<utf8proc_int32_t> cps(16);
  bytes.clear();
  append_utf8(bytes, first);  // well-formed: anything that is no scalar value becomes U+FFFD
  for (const char32_t c : rest) append_utf8(bytes, c);
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE);
  utf8proc_ssize_t n = 0;
  for (;;) {
    n = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
                           static_cast<utf8proc_ssize_t>(bytes.size()), cps.data(),
                           static_cast<utf8proc_ssize_t>(cps.size()), options);
    if (n <= static_cast<utf8proc_ssize_t>(cps.size())) break;
    cps.resize(static_cast<std::size_t>(n));  // the size it needs; decompose again
  }
  if (n <= 0) return first;
  n = utf8proc_normalize_utf32(cps.data(), n, options);
  return n > 0 ? static_cast<char32_t>(cps[0]) : first;
}

void ClusterUnits::settle(std::u32string& out) {
  if (compose_) out.back() = composed_first(out.back(), rest_);
  rest_.clear();
  compose_ = false;
}

}  // namespace text
