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

// What each value is for (the ranking is all that depends on them: scores have no other scale):
//
// kMatch is the unit. It is large enough that the bonuses and penalties below can be ordered
// against each other in whole numbers, and small enough that a pattern's sum stays far from the
// limits of the score type.
constexpr int kMatch = 16;
// Half a matched character: a word start is worth noticing, but not so much that a long match of
// scattered word starts (an acronym across many words) always beats a short, tight match.
constexpr int kBonusBoundary = kMatch / 2;
// One more than a word start: in a path the segment is the unit people type from, so a match at a
// segment start wins the tie against one at a word start inside a segment.
constexpr int kBonusDelimiter = kBonusBoundary + 1;
// One less than a word start: a case or digit change is a weaker sign of a word than a separator
// character, which would also have cost a gap had it been skipped ("fooBar" vs "foo-bar").
constexpr int kBonusCamel = kBonusBoundary - 1;
// Where a match begins says most about what was meant: the first character's bonus counts twice.
constexpr int kFirstMultiplier = 2;
// Opening a gap costs more than making one longer (affine gaps): of two alignments with the same
// characters, the one whose matches stand together in fewer clusters wins.
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
// The least a character of a consecutive run earns on top of kMatch: as much as a gap of two
// characters costs (kGapStart + kGapExtension), so that characters matched together outrank the
// same characters split by a short gap even where neither stands at a word start.
constexpr int kBonusConsecutive = -(kGapStart + kGapExtension);
// The most any character after an atom's first adds to its score: kMatch and the largest bonus
// (a run carries no more than the largest bonus either).
constexpr int kCharCeiling = kMatch + kBonusDelimiter;
constexpr int kNone = INT_MIN / 4;  // an impossible cell; far enough from INT_MIN to add to

// The bonus of a character of class `cur` after one of class `prev`, looked up: it is asked for
// every matched position.
constexpr int bonus_rule(CharClass prev, CharClass cur) {
  const auto word = [](CharClass c) { return c > CharClass::NonWord; };
  if (!word(cur)) return kBonusBoundary;
  if (prev == CharClass::Delimiter) return kBonusDelimiter;
  if (!word(prev)) return kBonusBoundary;
  if (prev == CharClass::Lower && cur == CharClass::Upper) return kBonusCamel;
  if (prev != CharClass::Digit && cur == CharClass::Digit) return kBonusCamel;
  return 0;
}

constexpr std::size_t kClasses = static_cast<std::size_t>(CharClass::Digit) + 1;
constexpr std::array<std::array<signed char, kClasses>, kClasses> kBonus = [] {
  std::array<std::array<signed char, kClasses>, kClasses> t{};
  for (std::size_t p = 0; p < kClasses; ++p) {
    for (std::size_t c = 0; c < kClasses; ++c) {
      t[p][c] = static_cast<signed char>(bonus_rule(CharClass(p), CharClass(c)));
    }
  }
  return t;
}();

int bonus_for(CharClass prev, CharClass cur) {
  return kBonus[static_cast<std::size_t>(prev)][static_cast<std::size_t>(cur)];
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

#if defined(__SSE2__)
// Which of sixteen bytes compare equal to the ASCII character `c`, a bit each: a letter's two
// cases become one by setting the case bit (no other byte does so), other characters compare as
// they are.
class Block16 {
 public:
  explicit Block16(char32_t c)
      : fold_(_mm_set1_epi8(c >= 'a' && c <= 'z' ? 0x20 : 0)),
        want_(_mm_set1_epi8(static_cast<char>(c))) {}
  unsigned hits(const unsigned char* p) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold_), want_)));
  }

 private:
  __m128i fold_, want_;
};
#endif

// The first position at or after `from`, and before `n`, whose byte compares equal to the ASCII
// character `c`, or `n`; sixteen bytes at a time where the machine has the instructions.
std::uint32_t find_ascii(const unsigned char* s, std::uint32_t from, std::uint32_t n, char32_t c) {
#if defined(__SSE2__)
  const Block16 block(c);
  for (; from + 16 <= n; from += 16) {
    if (const unsigned hits = block.hits(s + from))
      return from + static_cast<std::uint32_t>(std::countr_zero(hits));
  }
#endif
  for (; from < n; ++from) {
    if (ascii_lower(s[from]) == c) return from;
  }
  return n;
}

// The last position before `end`, and at or after `lo`, whose byte compares equal to the ASCII
// character `c`, or `end` when there is none; as find_ascii.
std::uint32_t rfind_ascii(const unsigned char* s, std::uint32_t lo, std::uint32_t end, char32_t c) {
  std::uint32_t j = end;
#if defined(__SSE2__)
  const Block16 block(c);
  for (; j >= lo + 16; j -= 16) {
    if (const unsigned hits = block.hits(s + j - 16))
      return j - 16 + 31 - static_cast<std::uint32_t>(std::countl_zero(hits));
  }
#endif
  while (j > lo) {
    if (ascii_lower(s[--j]) == c) return j;
  }
  return end;
}

// The first position in [from, end) whose character compares equal to `c`, or `end`; and the
// last one, or `end` when there is none.
std::uint32_t find_in(const AsciiHay& h, std::uint32_t from, std::uint32_t end, char32_t c) {
  return find_ascii(h.s, from, end, c);
}
std::uint32_t find_in(const UnicodeHay& h, std::uint32_t from, std::uint32_t end, char32_t c) {
  while (from < end && h.c[from] != c) ++from;
  return from;
}
std::uint32_t rfind_in(const AsciiHay& h, std::uint32_t lo, std::uint32_t end, char32_t c) {
  return rfind_ascii(h.s, lo, end, c);
}
std::uint32_t rfind_in(const UnicodeHay& h, std::uint32_t lo, std::uint32_t end, char32_t c) {
  for (std::uint32_t j = end; j > lo;) {
    if (h.c[--j] == c) return j;
  }
  return end;
}

// Calls f(j) for each position j in [from, end) whose character compares equal to `c`, in order;
// in ASCII text a block of sixteen bytes is compared at once.
template <class F>
void for_each_at(const AsciiHay& h, std::uint32_t from, std::uint32_t end, char32_t c, F&& f) {
#if defined(__SSE2__)
  const Block16 block(c);
  for (; from + 16 <= end; from += 16) {
    for (unsigned hits = block.hits(h.s + from); hits != 0; hits &= hits - 1) {
      f(from + static_cast<std::uint32_t>(std::countr_zero(hits)));
    }
  }
#endif
  for (; from < end; ++from) {
    if (ascii_lower(h.s[from]) == c) f(from);
  }
}
template <class F>
void for_each_at(const UnicodeHay& h, std::uint32_t from, std::uint32_t end, char32_t c, F&& f) {
  for (; from < end; ++from) {
    if (h.c[from] == c) f(from);
  }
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

// One matched cell of a row of the alignment: where, its score and the bonus its run carries.
struct Cell {
  std::uint32_t at;
  int score;
  int carried;
};

// Working memory of the fuzzy alignment, reused by each thread.
struct Scratch {
  std::vector<std::uint32_t> first, last;  // per needle character: earliest and latest position
  std::vector<int> bonus;                  // per window position
  std::vector<char32_t> chars;             // per window position, as compared
  std::vector<int> score, carried;         // per needle character x window position
  std::vector<unsigned char> diagonal;     // the cell continued a run (for the positions)
  std::vector<Cell> cells, prev_cells;     // one row of the alignment, its matched cells only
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
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < m; ++i, ++j) {
    j = find_in(h, j, h.n, nd[i]);
    if (j == h.n) return false;
    sc.first[i] = j;
  }
  // Each character's latest position lies before the next one's, and not before its earliest.
  std::uint32_t end = h.n;
  for (std::uint32_t i = m; i-- > 0;) end = sc.last[i] = rfind_in(h, sc.first[i], end, nd[i]);
  return true;
}

// Whether the needle's characters occur in order: the fuzzy atom matches exactly then.
template <class Hay>
bool in_order(const Hay& h, const std::u32string& nd) {
  std::uint32_t j = 0;
  for (const char32_t c : nd) {
    j = find_in(h, j, h.n, c);
    if (j == h.n) return false;
    ++j;
  }
  return true;
}

// The score of the best fuzzy alignment of a needle of two or more characters, once `bounds` has
// found its window: the alignment below, computed over the cells whose character matches only.
// A cell's gap predecessor is the best of the earlier row's cells at least two positions back,
// each less one per position between them, which is kept as one running best as the row goes.
//
// With `need` above 0 the alignment ends early, with kNone, once no cell of a row can lead to a
// score of `need`: every character after a cell adds at most kCharCeiling to its score.
template <class Hay>
int aligned_score(const Hay& h, const std::u32string& nd, Scratch& sc, int need) {
  static_assert(kGapExtension < 0);
  const auto m = static_cast<std::uint32_t>(nd.size());
  std::vector<Cell>* prev = &sc.prev_cells;
  std::vector<Cell>* row = &sc.cells;
  prev->clear();
  int row_best = kNone;
  for_each_at(h, sc.first[0], sc.last[0] + 1, nd[0], [&](std::uint32_t j) {
    const int b = bonus_at(h, j);
    prev->push_back({j, kMatch + b * kFirstMultiplier, b});
    row_best = std::max(row_best, prev->back().score);
  });
  for (std::uint32_t i = 1; i < m; ++i) {
    if (need > 0 && row_best + static_cast<int>(m - i) * kCharCeiling < need) return kNone;
    row_best = kNone;
    row->clear();
    const Cell* p = prev->data();
    const Cell* const p_end = p + prev->size();
    // The best score - position * kGapExtension of the earlier row's cells before p, which lie at
    // least two positions back.
    int reach = kNone;
    for_each_at(h, sc.first[i], sc.last[i] + 1, nd[i], [&](std::uint32_t j) {
      for (; p != p_end && p->at + 2 <= j; ++p) {
        reach = std::max(reach, p->score - static_cast<int>(p->at) * kGapExtension);
      }
      const int b = bonus_at(h, j);
      const int gap =
          reach > kNone ? reach + kGapStart + (static_cast<int>(j) - 2) * kGapExtension + kMatch + b
                        : kNone;
      if (p != p_end && p->at + 1 == j) {
        const int carry = std::max({b, p->carried, kBonusConsecutive});
        const int diag = p->score + kMatch + carry;
        if (diag >= gap) {
          row->push_back({j, diag, carry});
          row_best = std::max(row_best, diag);
          return;
        }
      }
      if (gap > kNone) {
        row->push_back({j, gap, b});
        row_best = std::max(row_best, gap);
      }
    });
    std::swap(prev, row);
  }
  return row_best;
}

// Best fuzzy alignment: returns its score (or kNone), and its positions when `out` is given.
template <class Hay>
int fuzzy(const Hay& h, const std::u32string& nd, std::vector<std::uint32_t>* out, int need) {
  if (nd.size() == 1) {  // one character: its best position, in one pass, no alignment
    constexpr int kHighest = kMatch + kBonusDelimiter * kFirstMultiplier;
    int best = kNone;
    std::uint32_t at = 0;
    for (std::uint32_t j = find_in(h, 0, h.n, nd[0]); j < h.n; j = find_in(h, j + 1, h.n, nd[0])) {
      const int s = kMatch + bonus_at(h, j) * kFirstMultiplier;
      if (s > best) {
        best = s;
        at = j;
        if (best == kHighest) break;  // no later position does better
      }
    }
    if (out && best != kNone) out->push_back(at);
    return best;
  }
  Scratch& sc = scratch();
  if (!bounds(h, nd, sc)) return kNone;
  if (!out) return aligned_score(h, nd, sc, need);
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
int atom_score(const Hay& h, const Atom& a, std::vector<std::uint32_t>* out, int need) {
  if (a.kind == AtomKind::Fuzzy) return fuzzy(h, a.needle, out, need);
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
// With Want::Match, any value but kNone stands for a match. With `need` above 0, kNone may also
// stand for a score below `need`.
template <class Hay>
int match_atom(const Hay& h, const Atom& a, Want want, std::vector<std::uint32_t>* out,
               int need) {
  if (a.negated || want == Want::Match) {
    if (!a.negated && a.kind == AtomKind::Fuzzy) return in_order(h, a.needle) ? 0 : kNone;
    int unused = 0;
    return (contiguous_start(h, a, false, unused) < 0) == a.negated ? 0 : kNone;
  }
  const int s = atom_score(h, a, out, need);
  return s == kNone ? kNone : std::max(s, 0);
}

// The highest score an atom can get: every matched character earns at most kMatch and the largest
// bonus, kBonusDelimiter (no bonus, carried or not, is larger), the first one its bonus twice.
long long atom_ceiling(const Atom& a) {
  static_assert(kBonusDelimiter >= kBonusBoundary && kBonusDelimiter >= kBonusCamel &&
                kBonusDelimiter >= kBonusConsecutive);
  if (a.negated || a.needle.empty()) return 0;
  return kMatch + kBonusDelimiter * kFirstMultiplier +
         static_cast<long long>(a.needle.size() - 1) * kCharCeiling;
}

// The pattern's score on `t`, or -1 when it does not match. With `floor`, also -1 when the score
// is certainly below it: an atom is given up once the atoms before it and the most the others can
// add leave it short.
template <Want want>
long long match_all(const Pattern& pattern, const ItemText& t, std::vector<std::uint32_t>* out,
                    const std::atomic<bool>* cancel, std::uint32_t floor = 0) {
  if ((pattern.mask & ~t.mask) != 0) return -1;
  long long total = 0;
  // The most the atoms not yet scored can add (only kept with a floor).
  long long ahead = 0;
  if (floor > 0) {
    for (const Atom& a : pattern.atoms) ahead += atom_ceiling(a);
  }
  std::size_t counted = 0;
  for (const Atom& a : pattern.atoms) {
    if (cancel != nullptr && (++counted & 1023) == 0 && cancel->load(std::memory_order_relaxed)) {
      return -1;
    }
    int need = 0;
    if (floor > 0) {
      ahead -= atom_ceiling(a);
      need = static_cast<int>(std::clamp<long long>(floor - total - ahead, 0, INT_MAX / 2));
    }
    int s;
    if (t.ascii()) {
      if (!a.ascii) {
        if (a.negated) continue;  // a non-ASCII needle never occurs in ASCII text
        return -1;
      }
      s = match_atom(AsciiHay{t.bytes, t.len}, a, want, out, need);
    } else {
      s = match_atom(UnicodeHay{t.orig, a.normalize ? t.norm : t.fold, t.len}, a, want, out, need);
    }
    if (s == kNone) return -1;
    total += s;
    if (floor > 0 && total + ahead < floor) return -1;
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
                                        const std::atomic<bool>* cancel, std::uint32_t floor) {
  if (pattern.atoms.empty()) return floor == 0 ? std::optional<std::uint32_t>(0) : std::nullopt;
  const long long s = match_all<Want::Score>(pattern, text, nullptr, cancel, floor);
  if (s < 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<long long>(s, UINT32_MAX));
}

bool match_indices(const Pattern& pattern, const ItemText& text, std::vector<std::uint32_t>& out) {
  return match_all<Want::Positions>(pattern, text, &out, nullptr) >= 0;
}

bool matches_item(const Pattern& pattern, const ItemText& text, const std::atomic<bool>* cancel) {
  return pattern.atoms.empty() || match_all<Want::Match>(pattern, text, nullptr, cancel) >= 0;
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

std::uint32_t max_score(const Pattern& pattern) {
  std::uint64_t total = 0;
  for (const Atom& a : pattern.atoms) total += static_cast<std::uint64_t>(atom_ceiling(a));
  return clamp_score(total);
}

// On ASCII text, each needle character's largest bonus is taken over the positions that hold it,
// found a block at a time and looked at until one gets the largest bonus there is; other text
// keeps the bound of max_score.
std::uint32_t score_bound(const Pattern& pattern, const ItemText& text) {
  if (!text.ascii()) return max_score(pattern);
  const AsciiHay h{text.bytes, text.len};
  constexpr signed char kUnseen = -2;
  std::array<signed char, 128> bonus_of;  // per compared character: its largest bonus, -1: absent
  bonus_of.fill(kUnseen);
  thread_local std::vector<int> best;
  std::uint64_t total = 0;
  for (const Atom& a : pattern.atoms) {
    if (a.negated) continue;
    if (!a.ascii) return max_score(pattern);  // the item cannot match; no bound is needed
    best.resize(a.needle.size());
    for (std::size_t k = 0; k < a.needle.size(); ++k) {
      const char32_t c = a.needle[k];
      if (bonus_of[c] == kUnseen) {
        int largest = -1;
        for (std::uint32_t j = find_in(h, 0, h.n, c); j < h.n && largest < kBonusDelimiter;
             j = find_in(h, j + 1, h.n, c)) {
          largest = std::max(largest, bonus_at(h, j));
        }
        bonus_of[c] = static_cast<signed char>(largest);
      }
      best[k] = std::max(0, int{bonus_of[c]});
    }
    total += atom_bound(a, best.data());
  }
  return clamp_score(total);
}

}  // namespace pathsearch::match
