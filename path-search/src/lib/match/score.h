// Scoring of one item against a pattern, and the positions of the matched characters.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "path-search/src/lib/match/pattern.h"

namespace pathsearch::match {

// An item's matcher text as the scorer reads it. Plain ASCII text is read from `bytes` (case is
// folded on the fly); any other text carries three arrays of `len` code points: the units as
// stored, their case folding, and the folding with diacritics stripped.
struct ItemText {
  const unsigned char* bytes = nullptr;
  const char32_t* orig = nullptr;
  const char32_t* fold = nullptr;
  const char32_t* norm = nullptr;
  std::uint32_t len = 0;
  std::uint64_t mask = ~std::uint64_t{0};  // prefilter bits of the characters present

  bool ascii() const { return orig == nullptr; }
};

// An ItemText with storage of its own (tests, and the result of a look-up outside the store).
struct OwnedText {
  std::string bytes;
  std::u32string orig, fold, norm;
  std::uint64_t mask = 0;
  bool ascii = true;

  ItemText view() const;
};

// Prepares a text given either as ASCII bytes or as units (code points).
OwnedText prepare_ascii(std::string bytes);
OwnedText prepare_units(std::u32string units);
// The mask and the folded arrays of a non-ASCII text, written into caller storage.
std::uint64_t fold_units(const char32_t* units, std::uint32_t len, char32_t* fold, char32_t* norm);
std::uint64_t ascii_mask(const unsigned char* bytes, std::uint32_t len);

// The item's score against `pattern` (the sum over its non-negated atoms), or nothing when the
// item does not match. A pattern without atoms matches everything with score 0. With `cancel`,
// a pattern of many atoms looks at it every 1,024 atoms and, once it is set, gives up with
// nothing: the caller no longer wants the result. With `floor`, a caller that wants no score
// below it may also get nothing for an item that scores less (scoring stops once it is sure);
// a score at or above `floor` always comes back.
std::optional<std::uint32_t> score_item(const Pattern& pattern, const ItemText& text,
                                        const std::atomic<bool>* cancel = nullptr,
                                        std::uint32_t floor = 0);

// Whether the item matches `pattern`: exactly when score_item gives a score, found without
// scoring (a fuzzy atom only looks for its characters in order).
bool matches_item(const Pattern& pattern, const ItemText& text,
                  const std::atomic<bool>* cancel = nullptr);

// A score that no item's score against `pattern` exceeds: an item can be left unscored when even
// this score would not rank it where it is wanted.
std::uint32_t max_score(const Pattern& pattern);
// A score that the item's score against `pattern` does not exceed, when the item matches: at most
// max_score, and found in one pass over the text per atom.
std::uint32_t score_bound(const Pattern& pattern, const ItemText& text);

// Appends the positions matched by each non-negated atom (in units of the matcher text) to
// `out`; positions may repeat across atoms. Returns false when the item does not match.
bool match_indices(const Pattern& pattern, const ItemText& text, std::vector<std::uint32_t>& out);

}  // namespace pathsearch::match
