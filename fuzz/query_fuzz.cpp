// The query language and the scorer: any query parses; an item's score and its match positions
// agree on whether it matches; each atom's positions lie inside the text, ascend strictly, cover
// the atom's needle character by character and sit where the atom's kind says; the prefilter
// mask never rejects an item that matches; and an item that matches a query also matches every
// shorter query that the matcher treats as narrowed by the longer one (its re-scoring shortcut).
//
// Input: the query, a NUL byte, then the item's matcher text (both UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/utf8.h"
#include "fuzz/fuzz_support.h"
#include "path-search/src/lib/match/chars.h"
#include "path-search/src/lib/match/pattern.h"
#include "path-search/src/lib/match/score.h"

namespace {

using namespace pathsearch::match;

OwnedText prepare(std::string_view s) {
  if (text::ascii_prefix_length(s) == s.size()) return prepare_ascii(std::string(s));
  std::u32string units;
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode(s, i);
    units.push_back(d.code_point);
    i += d.length;
  }
  return prepare_units(std::move(units));
}

// The character of the text at `i` as an atom compares it.
char32_t unit_at(const ItemText& t, std::uint32_t i, bool normalize) {
  if (t.ascii()) return ascii_lower(t.bytes[i]);
  return normalize ? t.norm[i] : t.fold[i];
}

void check_atom(const Atom& atom, const ItemText& t) {
  Pattern one;
  one.atoms.push_back(atom);
  if (!atom.negated) one.mask = atom.mask;
  std::vector<std::uint32_t> positions;
  const bool matched = match_indices(one, t, positions);
  FUZZ_CHECK(matched == score_item(one, t).has_value());
  if (!matched || atom.negated) {
    FUZZ_CHECK(positions.empty());
    return;
  }
  FUZZ_CHECK(positions.size() == atom.needle.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    FUZZ_CHECK(positions[k] < t.len);
    if (k > 0) FUZZ_CHECK(positions[k] > positions[k - 1]);
    FUZZ_CHECK(unit_at(t, positions[k], atom.normalize) == atom.needle[k]);
  }
  if (positions.empty()) return;
  const bool contiguous = positions.back() - positions.front() + 1 == positions.size();
  switch (atom.kind) {
    case AtomKind::Fuzzy:
      break;
    case AtomKind::Substring:
      FUZZ_CHECK(contiguous);
      break;
    case AtomKind::Prefix:
      FUZZ_CHECK(contiguous && positions.front() == 0);
      break;
    case AtomKind::Suffix:
      FUZZ_CHECK(contiguous && positions.back() == t.len - 1);
      break;
    case AtomKind::Exact:
      FUZZ_CHECK(contiguous && positions.front() == 0 && positions.size() == t.len);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view query, item;
  if (!fuzz::split_input(data, size, query, item)) return 0;
  // Queries and paths reach the matcher as UTF-8 (request lines, walked names).
  if (!text::is_valid_utf8(query) || !text::is_valid_utf8(item)) return 0;

  const Pattern pattern = parse_pattern(query);
  const OwnedText owned = prepare(item);
  const ItemText t = owned.view();
  const std::optional<std::uint32_t> score = score_item(pattern, t);
  std::vector<std::uint32_t> all;
  FUZZ_CHECK(match_indices(pattern, t, all) == score.has_value());
  for (const std::uint32_t p : all) FUZZ_CHECK(p < t.len);
  for (const Atom& atom : pattern.atoms) check_atom(atom, t);

  // The prefilter: scoring without it never matches an item the mask would have refused.
  ItemText unfiltered = t;
  unfiltered.mask = ~std::uint64_t{0};
  const bool matches_unfiltered = score_item(pattern, unfiltered).has_value();
  FUZZ_CHECK(matches_unfiltered == score.has_value());
  if (matches_unfiltered) FUZZ_CHECK((pattern.mask & ~t.mask) == 0);

  // Shorter queries the matcher narrows from: every item matching the longer one matches them.
  if (!score) return 0;
  for (std::size_t cut = 0; cut < query.size(); ++cut) {
    if ((static_cast<unsigned char>(query[cut]) & 0xC0) == 0x80) continue;  // inside a character
    const std::string_view shorter = query.substr(0, cut);
    if (!extension_narrows(shorter, query)) continue;
    FUZZ_CHECK(score_item(parse_pattern(shorter), t).has_value());
  }
  return 0;
}
