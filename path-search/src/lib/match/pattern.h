// The query language: a query is split at white space into atoms that must all match.
//
//   abc     fuzzy: the characters occur in order, not necessarily together
//   'abc    substring          ^abc    prefix          abc$    suffix
//   ^abc$   whole text         'abc$   whole text
//   !abc    negated: the item matches only when the atom does not; a negated fuzzy atom is a
//           substring test, and negated atoms add nothing to the score
//   \!  \^  \'  (leading) and \$ (trailing) make the marker a literal character; a backslash
//   before white space keeps that white space inside the atom.
//
// Case is ignored. Normalisation is smart: an atom none of whose characters loses anything when
// its diacritics are stripped also matches letters with diacritics (e matches é); an atom that
// holds such a character is matched as written. Atoms left empty once their markers are taken off
// are dropped, so that typing a lone "!" or "^" does not change the results.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/grapheme.h"

namespace pathsearch::match {

enum class AtomKind : std::uint8_t { Fuzzy, Substring, Prefix, Suffix, Exact };

struct Atom {
  AtomKind kind = AtomKind::Fuzzy;
  bool negated = false;
  bool normalize = false;  // compare against the text with diacritics stripped
  bool ascii = true;       // every needle character is ASCII
  std::u32string needle;   // case-folded
  std::uint64_t mask = 0;  // prefilter bits of the needle's ASCII characters

  bool operator==(const Atom&) const = default;
};

struct Pattern {
  std::vector<Atom> atoms;
  std::uint64_t mask = 0;  // union of the masks of the non-negated atoms

  bool empty() const { return atoms.empty(); }
};

Pattern parse_pattern(std::string_view query);

// The parse of a query done a stretch at a time, for a caller that must not be held up long by a
// long query: each step parses until about the time it is given, a stretch of the query at least.
// The result is parse_pattern's.
class PatternParser {
 public:
  using Clock = std::chrono::steady_clock;

  // `query` is read where it is and must outlive the parser. With `probe`, a byte offset in the
  // query, the parser also finds whether a grapheme cluster of the query begins there.
  explicit PatternParser(std::string_view query, std::optional<std::size_t> probe = std::nullopt)
      : query_(query), probe_(probe) {}

  // Parses until the query is done (true) or `until` has passed (false: call again).
  bool step(Clock::time_point until);

  // The pattern, once step has returned true.
  Pattern take() { return std::move(pattern_); }
  // Whether a cluster begins at the probe (false without one, or inside a character), once done.
  bool cluster_begins_at_probe() const { return probe_begins_; }

 private:
  enum class Phase { Split, Units, Fold, Done };

  // The next character of the query, which the probe sees too.
  char32_t next_char();
  void split();         // reads one character (an escaped one with its backslash) into `text_`
  void take_markers();  // the atom read is complete: its markers are taken off
  void unit();          // one character of the atom to its grapheme cluster units
  void fold();          // one unit folded

  std::string_view query_;
  std::size_t pos_ = 0;
  std::optional<std::size_t> probe_;
  text::ClusterBreaks probe_breaks_;
  bool probe_begins_ = false;

  Phase phase_ = Phase::Split;
  std::u32string text_;  // the atom being read, as written
  Atom atom_;            // the atom being made of it
  // Its text once the markers are off: text_[from_, to_), then "$" when that was escaped.
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  bool escaped_dollar_ = false;
  std::size_t at_ = 0;  // how far the current phase has come
  text::ClusterUnits units_;
  Pattern pattern_;
};

// Whether an extension narrows (below), from what the rule needs to know: the previous query, its
// pattern, and whether the added text continues the previous query's last grapheme cluster.
bool extension_narrows(std::string_view previous, const Pattern& previous_pattern,
                       bool continues_cluster);

// Whether every item that matches `query`, which extends `previous` (previous + more text), is
// sure to match `previous` too, so that only previous matches need re-scoring. Not so when the
// previous last atom is negated (a longer negated needle excludes less), when the previous text
// ends with a backslash (it may escape what follows) or with "$" (a suffix atom may turn into a
// fuzzy one), or when the added text continues the last grapheme cluster of `previous` (a mark
// typed after "e" makes it "é", another character).
bool extension_narrows(std::string_view previous, std::string_view query);

// Prefilter bit of one ASCII character (lowercase). An item whose mask lacks a bit of the
// pattern's mask cannot match.
inline constexpr std::uint64_t mask_bit(unsigned char c) {
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return std::uint64_t{1} << (36 + c % 28);
}

}  // namespace pathsearch::match
