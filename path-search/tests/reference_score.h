// The scorer as it stood before the ranking was made faster, kept word for word as the
// reference that the differential tests hold the current scorer and matcher to: every score and
// every position it gives must come out the same. Do not optimise or otherwise change it; when the
// scoring is meant to change, change both and say why.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "path-search/src/lib/match/chars.h"
#include "path-search/src/lib/match/pattern.h"
#include "path-search/src/lib/match/score.h"

namespace pathsearch::match::reference {
namespace detail {

constexpr int kMatch = 16;
constexpr int kBonusBoundary = kMatch / 2;
constexpr int kBonusDelimiter = kBonusBoundary + 1;
constexpr int kBonusCamel = kBonusBoundary - 1;
constexpr int kBonusConsecutive = 4;
constexpr int kFirstMultiplier = 2;
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
constexpr int kNone = INT_MIN / 4;  // an impossible cell; far enough from INT_MIN to add to

inline int bonus_for(CharClass prev, CharClass cur) {
  if (!is_word(cur)) return kBonusBoundary;
  if (prev == CharClass::Delimiter) return kBonusDelimiter;
  if (!is_word(prev)) return kBonusBoundary;
  if (prev == CharClass::Lower && cur == CharClass::Upper) return kBonusCamel;
  if (prev != CharClass::Digit && cur == CharClass::Digit) return kBonusCamel;
  return 0;
}

// Read access to one text, as one atom compares it.
struct AsciiHay {
  const unsigned char* s;
  std::uint32_t n;
  char32_t cmp(std::uint32_t j) const { return ascii_lower(s[j]); }
  CharClass cls(std::uint32_t j) const { return ascii_class(s[j]); }
};

struct UnicodeHay {
  const char32_t* orig;
  const char32_t* c;
  std::uint32_t n;
  char32_t cmp(std::uint32_t j) const { return c[j]; }
  CharClass cls(std::uint32_t j) const { return char_class(orig[j]); }
};

template <class Hay>
int bonus_at(const Hay& h, std::uint32_t j) {
  return bonus_for(j == 0 ? CharClass::Delimiter : h.cls(j - 1), h.cls(j));
}

template <class Hay>
bool equal_at(const Hay& h, std::uint32_t s, const std::u32string& nd) {
  for (std::uint32_t k = 0; k < nd.size(); ++k) {
    if (h.cmp(s + k) != nd[k]) return false;
  }
  return true;
}

// Score of the needle matched as one contiguous run at s, scored as consecutive characters.
template <class Hay>
int run_score(const Hay& h, std::uint32_t s, std::uint32_t m) {
  int carried = bonus_at(h, s);
  int score = kMatch + carried * kFirstMultiplier;
  for (std::uint32_t k = 1; k < m; ++k) {
    carried = std::max({bonus_at(h, s + k), carried, kBonusConsecutive});
    score += kMatch + carried;
  }
  return score;
}

// A contiguous atom: the best start among those its kind allows, or -1.
template <class Hay>
long contiguous_start(const Hay& h, const Atom& a, bool need_score, int& best) {
  const auto m = static_cast<std::uint32_t>(a.needle.size());
  if (m > h.n) return -1;
  auto try_at = [&](std::uint32_t s) -> long {
    if (!equal_at(h, s, a.needle)) return -1;
    if (need_score) best = run_score(h, s, m);
    return s;
  };
  switch (a.kind) {
    case AtomKind::Prefix:
      return try_at(0);
    case AtomKind::Suffix:
      return try_at(h.n - m);
    case AtomKind::Exact:
      return m == h.n ? try_at(0) : -1;
    default:
      break;
  }
  long found = -1;
  for (std::uint32_t s = 0; s + m <= h.n; ++s) {
    if (h.cmp(s) != a.needle[0] || !equal_at(h, s, a.needle)) continue;
    if (!need_score) return s;
    const int sc = run_score(h, s, m);
    if (found < 0 || sc > best) {
      best = sc;
      found = s;
    }
  }
  return found;
}

// Working memory of the fuzzy alignment, reused by each thread.
struct Scratch {
  std::vector<std::uint32_t> first, last;  // per needle character: earliest and latest position
  std::vector<int> bonus;                  // per window position
  std::vector<char32_t> chars;             // per window position, as compared
  std::vector<int> score, carried;         // per needle character x window position
  std::vector<unsigned char> diagonal;     // the cell continued a run (for the positions)
};

inline Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Finds the earliest and the latest position each needle character can take; false when the
// characters do not occur in order.
template <class Hay>
bool bounds(const Hay& h, const std::u32string& nd, Scratch& sc) {
  const auto m = static_cast<std::uint32_t>(nd.size());
  sc.first.resize(m);
  sc.last.resize(m);
  std::uint32_t i = 0;
  for (std::uint32_t j = 0; j < h.n && i < m; ++j) {
    if (h.cmp(j) == nd[i]) sc.first[i++] = j;
  }
  if (i < m) return false;
  std::uint32_t k = m;
  for (std::uint32_t j = h.n; j-- > sc.first[0] && k > 0;) {
    if (h.cmp(j) == nd[k - 1]) sc.last[--k] = j;
  }
  return true;
}

// Best fuzzy alignment: returns its score (or kNone), and its positions when `out` is given.
template <class Hay>
int fuzzy(const Hay& h, const std::u32string& nd, std::vector<std::uint32_t>* out) {
  if (nd.size() == 1) {  // one character: its best position, in one pass, no alignment
    int best = kNone;
    std::uint32_t at = 0;
    CharClass prev_class = CharClass::Delimiter;
    for (std::uint32_t j = 0; j < h.n; ++j) {
      const CharClass c = h.cls(j);
      if (h.cmp(j) == nd[0]) {
        const int s = kMatch + bonus_for(prev_class, c) * kFirstMultiplier;
        if (s > best) {
          best = s;
          at = j;
        }
      }
      prev_class = c;
    }
    if (out && best != kNone) out->push_back(at);
    return best;
  }
  Scratch& sc = scratch();
  if (!bounds(h, nd, sc)) return kNone;
  const auto m = static_cast<std::uint32_t>(nd.size());
  const std::uint32_t start = sc.first[0];
  const std::uint32_t w = sc.last[m - 1] - start + 1;

  sc.bonus.resize(w);
  sc.chars.resize(w);
  CharClass prev_class = start == 0 ? CharClass::Delimiter : h.cls(start - 1);
  for (std::uint32_t j = 0; j < w; ++j) {
    const CharClass c = h.cls(start + j);
    sc.bonus[j] = bonus_for(prev_class, c);
    sc.chars[j] = h.cmp(start + j);
    prev_class = c;
  }
  // Row i covers only the window positions [first[i], last[i]]; nothing outside is read.
  sc.score.resize(static_cast<std::size_t>(m) * w);
  sc.carried.resize(static_cast<std::size_t>(m) * w);
  if (out) sc.diagonal.assign(static_cast<std::size_t>(m) * w, 0);

  for (std::uint32_t i = 0; i < m; ++i) {
    int* row = &sc.score[static_cast<std::size_t>(i) * w];
    int* crow = &sc.carried[static_cast<std::size_t>(i) * w];
    const std::uint32_t lo = sc.first[i] - start, hi = sc.last[i] - start;
    if (i == 0) {
      for (std::uint32_t j = lo; j <= hi; ++j) {
        const bool hit = sc.chars[j] == nd[0];
        row[j] = hit ? kMatch + sc.bonus[j] * kFirstMultiplier : kNone;
        crow[j] = sc.bonus[j];
      }
      continue;
    }
    const int* prev = row - w;
    const int* cprev = crow - w;
    const std::uint32_t plo = sc.first[i - 1] - start, phi = sc.last[i - 1] - start;
    int gapped = kNone;  // best prev[k] + gap cost, over k <= j - 2
    for (std::uint32_t j = plo + 1; j <= hi; ++j) {
      if (j >= plo + 2 && j - 2 <= phi) {
        gapped = std::max(gapped + kGapExtension, prev[j - 2] + kGapStart);
      } else {
        gapped += kGapExtension;
      }
      if (j < lo) continue;
      row[j] = kNone;
      if (sc.chars[j] != nd[i]) continue;
      int diag = kNone, carry = 0;
      if (j - 1 <= phi && prev[j - 1] > kNone) {
        carry = std::max({sc.bonus[j], cprev[j - 1], kBonusConsecutive});
        diag = prev[j - 1] + kMatch + carry;
      }
      const int gap = gapped > kNone / 2 ? gapped + kMatch + sc.bonus[j] : kNone;
      if (diag > kNone && diag >= gap) {
        row[j] = diag;
        crow[j] = carry;
        if (out) sc.diagonal[static_cast<std::size_t>(i) * w + j] = 1;
      } else if (gap > kNone) {
        row[j] = gap;
        crow[j] = sc.bonus[j];
      }
    }
  }

  const int* last = &sc.score[static_cast<std::size_t>(m - 1) * w];
  std::uint32_t end = sc.first[m - 1] - start;
  for (std::uint32_t j = end; j < w; ++j) {
    if (last[j] > last[end]) end = j;
  }
  const int best = last[end];
  if (out) {  // walk the alignment back from its end
    const std::size_t base = out->size();
    out->resize(base + m);
    std::uint32_t j = end;
    for (std::uint32_t i = m; i-- > 0;) {
      (*out)[base + i] = start + j;
      if (i == 0) break;
      if (sc.diagonal[static_cast<std::size_t>(i) * w + j]) {
        --j;
        continue;
      }
      // A gap: find the predecessor that gave this cell its score.
      const int* prev = &sc.score[static_cast<std::size_t>(i - 1) * w];
      const int want = sc.score[static_cast<std::size_t>(i) * w + j] - kMatch - sc.bonus[j];
      std::uint32_t k = std::min(j - 2, sc.last[i - 1] - start);
      while (prev[k] + kGapStart + static_cast<int>(j - 2 - k) * kGapExtension != want) --k;
      j = k;
    }
  }
  return best;
}

template <class Hay>
int atom_score(const Hay& h, const Atom& a, std::vector<std::uint32_t>* out) {
  if (a.kind == AtomKind::Fuzzy) return fuzzy(h, a.needle, out);
  int best = 0;
  const long s = contiguous_start(h, a, true, best);
  if (s < 0) return kNone;
  if (out) {
    for (std::uint32_t k = 0; k < a.needle.size(); ++k)
      out->push_back(static_cast<std::uint32_t>(s) + k);
  }
  return best;
}

// One atom against one text; kNone when it fails (a negated atom fails when its text occurs).
template <class Hay>
int match_atom(const Hay& h, const Atom& a, std::vector<std::uint32_t>* out) {
  if (a.negated) {
    int unused = 0;
    return contiguous_start(h, a, false, unused) < 0 ? 0 : kNone;
  }
  const int s = atom_score(h, a, out);
  return s == kNone ? kNone : std::max(s, 0);
}

inline long long match_all(const Pattern& pattern, const ItemText& t,
                           std::vector<std::uint32_t>* out, const std::atomic<bool>* cancel) {
  if ((pattern.mask & ~t.mask) != 0) return -1;
  long long total = 0;
  std::size_t counted = 0;
  for (const Atom& a : pattern.atoms) {
    if (cancel != nullptr && (++counted & 1023) == 0 && cancel->load(std::memory_order_relaxed)) {
      return -1;
    }
    int s;
    if (t.ascii()) {
      if (!a.ascii) {
        if (a.negated) continue;  // a non-ASCII needle never occurs in ASCII text
        return -1;
      }
      s = match_atom(AsciiHay{t.bytes, t.len}, a, out);
    } else {
      s = match_atom(UnicodeHay{t.orig, a.normalize ? t.norm : t.fold, t.len}, a, out);
    }
    if (s == kNone) return -1;
    total += s;
  }
  return total;
}

}  // namespace detail

inline std::optional<std::uint32_t> score_item(const Pattern& pattern, const ItemText& text) {
  if (pattern.atoms.empty()) return 0;
  const long long s = detail::match_all(pattern, text, nullptr, nullptr);
  if (s < 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<long long>(s, UINT32_MAX));
}

inline bool match_indices(const Pattern& pattern, const ItemText& text,
                          std::vector<std::uint32_t>& out) {
  return detail::match_all(pattern, text, &out, nullptr) >= 0;
}

}  // namespace pathsearch::match::reference
