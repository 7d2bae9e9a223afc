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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
