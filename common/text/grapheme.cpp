#include "common/text/grapheme.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace text {

bool ClusterBreaks::begins_cluster(char32_t cp) {
  if (cp < 0x80 && prev_ < 0x80 && !first_ && !(prev_ == U'\r' && cp == U'\n')) {
    // Two ASCII characters other than "\r\n" always have a break between them, and after a
    // break the algorithm may start afresh: no need to ask it.
    state_ = 0;
    prev_ = cp;
    return true;
  }
  // The first code point is not handed to the algorithm: there is nothing to break from.
  const bool begins =
      first_ || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev_),
                                                 static_cast<utf8proc_int32_t>(cp), &state_);
  first_ = false;
  prev_ = cp;
  return begins;
}

namespace {

// The first character of the NFC form of a cluster: the full canonical decomposition, its marks in
// canonical order, then composition. The buffer is kept from call to call.
char32_t compose_cluster(char32_t first, std::u32string_view rest) {
  thread_local std::vector<utf8proc_int32_t> cps(16);
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE);
  std::size_t n = 0;
  auto decompose = [&](char32_t c) {
    for (;;) {
      const utf8proc_ssize_t got =
          utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), cps.data() + n,
                                  static_cast<utf8proc_ssize_t>(cps.size() - n), options, nullptr);
      if (got <= static_cast<utf8proc_ssize_t>(cps.size() - n)) {
        n += static_cast<std::size_t>(std::max<utf8proc_ssize_t>(got, 0));
        return;
      }
      cps.resize(2 * cps.size() + static_cast<std::size_t>(got));  // too small: grow, again
    }
  };
  decompose(first);
  for (const char32_t c : rest) decompose(c);
  if (n == 0) return first;
  // Each run of marks sorted by combining class, marks of one class kept in their order; stable
  // sorting keeps a long run of marks from costing more than n log n.
  const auto ccc = [](utf8proc_int32_t c) { return utf8proc_get_property(c)->combining_class; };
  const auto by_class = [&](utf8proc_int32_t a, utf8proc_int32_t b) { return ccc(a) < ccc(b); };
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i;
    while (end < n && ccc(cps[end]) != 0) ++end;
    if (end - i > 1 && !std::is_sorted(cps.begin() + i, cps.begin() + end, by_class)) {
      std::stable_sort(cps.begin() + i, cps.begin() + end, by_class);
    }
    i = end == i ? i + 1 : end;
  }
  const utf8proc_ssize_t composed =
      utf8proc_normalize_utf32(cps.data(), static_cast<utf8proc_ssize_t>(n), options);
  return composed > 0 ? static_cast<char32_t>(cps[0]) : first;
}

}  // namespace

char32_t composed_first(char32_t first, std::u32string_view rest) {
  if (rest.empty()) {
    // A lone character without a canonical decomposition is its own composed form. One with a
    // decomposition mostly composes back to itself, but not always (U+212B ANGSTROM SIGN is
    // U+00C5, U+0958 stays decomposed).
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(first));
    if (p->decomp_seqindex == UINT16_MAX || p->decomp_type != 0) return first;
  } else if (rest.size() > 1) {
    return compose_cluster(first, rest);
  }
  // A precomposed letter, or a letter and one mark: names repeat their letters, so each thread
  // remembers the ones it met last (an entry whose unit is 0 is empty).
  struct Memo {
    std::uint64_t key = 0;
    char32_t unit = 0;
  };
  thread_local Memo memo[256];
  const std::uint64_t key =
      std::uint64_t{first} << 32 | (rest.empty() ? std::uint64_t{0xFFFFFFFF} : rest[0]);
  Memo& m = memo[(key * 0x9E3779B97F4A7C15u) >> 56];
  if (m.key != key || m.unit == 0) m = {key, compose_cluster(first, rest)};
  return m.unit;
}

void ClusterUnits::extend(char32_t cp) {
  rest_.push_back(cp);
  compose_ = compose_ || cp >= 0x80;
  open_ = true;
}

void ClusterUnits::settle(std::u32string& out) {
  if (compose_) out.back() = composed_first(out.back(), rest_);
  rest_.clear();
  compose_ = open_ = false;
}

}  // namespace text
