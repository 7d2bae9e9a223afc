// Scoring
// =======
//
// Every matched character earns kMatch (16) plus a bonus that depends on where it stands:
//
//   kBonusDelimiter  9  a word character at the start of the text or right after "/", the only
//                       segment delimiter of a path
//   kBonusBoundary   8  a word character right after white space or another non-word character
//                       (half of kMatch); also any matched non-word character itself
//   kBonusCamel      7  an upper-case letter after a lower-case one, a digit after a non-digit
//
// The first character of an atom gets its bonus twice (kFirstMultiplier): where a match begins
// matters most. A character matched right after the previous one (a consecutive run) gets the
// largest of its own bonus, the bonus of the character before it in the run, and
// kBonusConsecutive (4): a run that starts at a segment keeps that segment's bonus throughout, so
// "search" ranks path/search.cpp above path/s_e_a_r_c_h.
//
// Characters skipped between two matched characters cost kGapStart (-3) for the first and
// kGapExtension (-1) for each further one; characters before the first match and after the last
// cost nothing (the shorter text wins ties in the ranking anyway). No extra preference goes to a
// match at the start of the text beyond its delimiter bonus.
//
// A fuzzy atom takes the best alignment of its characters, found by dynamic programming over the
// window between the earliest possible start and the latest possible end; substring, prefix,
// suffix and exact atoms score their contiguous occurrence (the best one, for substrings) the way
// a consecutive run is scored. An atom's score is never below 0, and a pattern's score is the sum
// over its non-negated atoms.
//
// Comparison is on case-folded characters; an atom that normalises compares with the text's
// diacritics stripped. Plain ASCII text is folded on the fly; other text comes with its folded
// arrays precomputed by the item store.
#include "path-search/src/lib/match/score.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "path-search/src/lib/match/chars.h"

namespace pathsearch::match {
namespace {

constexpr int kMatch = 16;
constexpr int kBonusBoundary = kMatch / 2;
constexpr int kBonusDelimiter = kBonusBoundary + 1;
constexpr int kBonusCamel = kBonusBoundary - 1;
constexpr int kBonusConsecutive = 4;
constexpr int kFirstMultiplier = 2;
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
constexpr int kNone = INT_MIN / 4;  // an impossible cell; far enough from INT_MIN to add to

int bonus_for(CharClass prev, CharClass cur) {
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

Scratch& scratch() {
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

// Whether the needle's characters occur in order: the fuzzy atom matches exactly then.
template <class Hay>
bool in_order(const Hay& h, const std::u32string& nd) {
  const std::size_t m = nd.size();
  std::size_t i = 0;
  for (std::uint32_t j = 0; j < h.n; ++j) {
    if (h.cmp(j) == nd[i] && ++i == m) return true;
  }
  return false;
}

// The first position at or after `from` whose byte compares equal to the ASCII character `c`, or
// `n`. Sixteen bytes at a time where the machine has the instructions: a letter's two cases
// become one by setting the case bit (no other byte does so), other characters compare as they
// are.
std::uint32_t find_ascii(const unsigned char* s, std::uint32_t from, std::uint32_t n, char32_t c) {
#if defined(__SSE2__)
  const bool letter = c >= 'a' && c <= 'z';
  const __m128i fold = _mm_set1_epi8(letter ? 0x20 : 0);
  const __m128i want = _mm_set1_epi8(static_cast<char>(c));
  for (; from + 16 <= n; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold), want));
    if (hits != 0) return from + static_cast<std::uint32_t>(std::countr_zero(unsigned(hits)));
  }
#endif
  for (; from < n; ++from) {
    if (ascii_lower(s[from]) == c) return from;
  }
  return n;
}

bool in_order(const AsciiHay& h, const std::u32string& nd) {
  std::uint32_t j = 0;
  for (const char32_t c : nd) {
    j = find_ascii(h.s, j, h.n, c);
    if (j == h.n) return false;
    ++j;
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

// What a caller wants of a match: whether there is one, its score, or its score and positions.
enum class Want { Match, Score, Positions };

// One atom against one text; kNone when it fails (a negated atom fails when its text occurs).
// With Want::Match, any value but kNone stands for a match.
template <class Hay>
int match_atom(const Hay& h, const Atom& a, Want want, std::vector<std::uint32_t>* out) {
  if (a.negated || want == Want::Match) {
    if (!a.negated && a.kind == AtomKind::Fuzzy) return in_order(h, a.needle) ? 0 : kNone;
    int unused = 0;
    return (contiguous_start(h, a, false, unused) < 0) == a.negated ? 0 : kNone;
  }
  const int s = atom_score(h, a, out);
  return s == kNone ? kNone : std::max(s, 0);
}

long long match_all(const Pattern& pattern, const ItemText& t, Want want,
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
      s = match_atom(AsciiHay{t.bytes, t.len}, a, want, out);
    } else {
      s = match_atom(UnicodeHay{t.orig, a.normalize ? t.norm : t.fold, t.len}, a, want, out);
    }
    if (s == kNone) return -1;
    total += s;
  }
  return total;
}

}  // namespace

ItemText OwnedText::view() const {
  ItemText t;
  t.mask = mask;
  if (ascii) {
    t.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
    t.len = static_cast<std::uint32_t>(bytes.size());
  } else {
    t.orig = orig.data();
    t.fold = fold.data();
    t.norm = norm.data();
    t.len = static_cast<std::uint32_t>(orig.size());
  }
  return t;
}

// The prefilter bit of each byte's lowercase, looked up: every stored path passes through here.
constexpr std::array<std::uint64_t, 256> kAsciiMaskBits = [] {
  std::array<std::uint64_t, 256> bits{};
  for (unsigned c = 0; c < 256; ++c) bits[c] = mask_bit(static_cast<unsigned char>(ascii_lower(c)));
  return bits;
}();

std::uint64_t ascii_mask(const unsigned char* bytes, std::uint32_t len) {
  std::uint64_t mask = 0;
  for (std::uint32_t i = 0; i < len; ++i) mask |= kAsciiMaskBits[bytes[i]];
  return mask;
}

std::uint64_t fold_units(const char32_t* units, std::uint32_t len, char32_t* fold, char32_t* norm) {
  std::uint64_t mask = 0;
  for (std::uint32_t i = 0; i < len; ++i) {
    fold[i] = fold_char(units[i]);
    norm[i] = strip_diacritics(fold[i]);
    if (fold[i] < 0x80) mask |= mask_bit(static_cast<unsigned char>(fold[i]));
    if (norm[i] < 0x80) mask |= mask_bit(static_cast<unsigned char>(norm[i]));
  }
  return mask;
}

OwnedText prepare_ascii(std::string bytes) {
  OwnedText t;
  t.bytes = std::move(bytes);
  t.mask = ascii_mask(reinterpret_cast<const unsigned char*>(t.bytes.data()),
                      static_cast<std::uint32_t>(t.bytes.size()));
  return t;
}

OwnedText prepare_units(std::u32string units) {
  OwnedText t;
  t.ascii = false;
  t.orig = std::move(units);
  t.fold.resize(t.orig.size());
  t.norm.resize(t.orig.size());
  t.mask = fold_units(t.orig.data(), static_cast<std::uint32_t>(t.orig.size()), t.fold.data(),
                      t.norm.data());
  return t;
}

std::optional<std::uint32_t> score_item(const Pattern& pattern, const ItemText& text,
                                        const std::atomic<bool>* cancel) {
  if (pattern.atoms.empty()) return 0;
  const long long s = match_all(pattern, text, Want::Score, nullptr, cancel);
  if (s < 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<long long>(s, UINT32_MAX));
}

bool match_indices(const Pattern& pattern, const ItemText& text, std::vector<std::uint32_t>& out) {
  return match_all(pattern, text, Want::Positions, &out, nullptr) >= 0;
}

bool matches_item(const Pattern& pattern, const ItemText& text, const std::atomic<bool>* cancel) {
  return pattern.atoms.empty() || match_all(pattern, text, Want::Match, nullptr, cancel) >= 0;
}

namespace {

// The bound of one atom's score when the largest bonus its k-th character can get wherever it
// stands is best[k]. A character in a run carries at most the largest bonus of the run's earlier
// characters (or kBonusConsecutive); after a gap it gets its own bonus; gaps only cost.
std::uint64_t atom_bound(const Atom& a, const int* best) {
  int carried = best[0];
  std::uint64_t total = kMatch + std::uint64_t(best[0]) * kFirstMultiplier;
  for (std::size_t k = 1; k < a.needle.size(); ++k) {
    carried = std::max({carried, best[k], kBonusConsecutive});
    total += kMatch + std::uint64_t(carried);
  }
  return total;
}

std::uint32_t clamp_score(std::uint64_t s) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, UINT32_MAX));
}

}  // namespace

// Every matched character earns at most kMatch and the largest bonus, kBonusDelimiter (no bonus,
// carried or not, is larger).
std::uint32_t max_score(const Pattern& pattern) {
  static_assert(kBonusDelimiter >= kBonusBoundary && kBonusDelimiter >= kBonusCamel &&
                kBonusDelimiter >= kBonusConsecutive);
  thread_local std::vector<int> best;
  std::uint64_t total = 0;
  for (const Atom& a : pattern.atoms) {
    if (a.negated) continue;
    best.assign(a.needle.size(), kBonusDelimiter);
    total += atom_bound(a, best.data());
  }
  return clamp_score(total);
}

// On ASCII text, each needle character's largest bonus is taken over the positions that hold it,
// in one pass for all atoms; other text keeps the bound of max_score.
std::uint32_t score_bound(const Pattern& pattern, const ItemText& text) {
  if (!text.ascii()) return max_score(pattern);
  std::array<signed char, 128> bonus_of{};  // per compared character
  for (const Atom& a : pattern.atoms) {
    if (a.negated) continue;
    if (!a.ascii) return max_score(pattern);  // the item cannot match; no bound is needed
    for (const char32_t c : a.needle) bonus_of[c] = -1;
  }
  CharClass prev = CharClass::Delimiter;
  for (std::uint32_t j = 0; j < text.len; ++j) {
    const unsigned char b = text.bytes[j];
    const CharClass cls = ascii_class(b);
    const unsigned char c = static_cast<unsigned char>(ascii_lower(b)) & 0x7F;
    // Only the needle's characters start from -1 (absent); the others are never read.
    if (bonus_of[c] < kBonusDelimiter) {
      bonus_of[c] = static_cast<signed char>(std::max<int>(bonus_of[c], bonus_for(prev, cls)));
    }
    prev = cls;
  }
  thread_local std::vector<int> best;
  std::uint64_t total = 0;
  for (const Atom& a : pattern.atoms) {
    if (a.negated) continue;
    best.resize(a.needle.size());
    for (std::size_t k = 0; k < a.needle.size(); ++k)
      best[k] = std::max(0, int{bonus_of[a.needle[k]]});
    total += atom_bound(a, best.data());
  }
  return clamp_score(total);
}

}  // namespace pathsearch::match
