#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "path-search/src/lib/match/pattern.h"
#include "path-search/src/lib/match/score.h"

namespace pathsearch::match {
namespace {

std::uint32_t score(const std::string& query, const std::string& path) {
  auto s = score_item(parse_pattern(query), prepare_ascii(path).view());
  EXPECT_TRUE(s.has_value()) << query << " / " << path;
  return s.value_or(0);
}

std::vector<std::uint32_t> indices(const std::string& query, const OwnedText& text) {
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(match_indices(parse_pattern(query), text.view(), out)) << query;
  return out;
}

TEST(MatchScore, BetterPlacementsScoreHigher) {
  const struct {
    const char* query;
    const char* better;
    const char* worse;
  } cases[] = {
      {"main", "main.cpp", "domain.cpp"},  // start of the text over mid-word
      {"b", "a/b", "a b"},                 // after "/" over after white space
      {"b", "a/b", "a_b"},                 // after "/" over after other non-word
      {"b", "a_b", "axb"},                 // after non-word over mid-word
      {"abc", "xabcx", "xaxbxcx"},         // consecutive over scattered
      {"ac", "abc", "abbbbc"},             // shorter gap
      {"fb", "FooBar", "foobar"},          // camel case boundary
      {"search", "path/search.cpp", "path/s_e_a_r_c_h"},
      {"sc", "src/core", "xsxc/yy"},  // two segment starts
      {"ms", "main/src", "mainsrc"},
  };
  for (const auto& c : cases) {
    EXPECT_GT(score(c.query, c.better), score(c.query, c.worse))
        << c.query << ": " << c.better << " vs " << c.worse;
  }
  // White space and other non-word characters are one kind of boundary.
  EXPECT_EQ(score("b", "a b"), score("b", "a_b"));
  // No preference for the start beyond the delimiter bonus: the start counts as after "/".
  EXPECT_EQ(score("b", "b"), score("b", "a/b"));
}

TEST(MatchScore, PatternScoreIsTheSumOfItsAtoms) {
  EXPECT_EQ(score("src main", "src/main.cpp"),
            score("src", "src/main.cpp") + score("main", "src/main.cpp"));
  EXPECT_EQ(score("", "anything"), 0u);
}

TEST(MatchIndices, AsciiPositions) {
  const struct {
    const char* query;
    const char* path;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"fb", "foo/bar", {0, 4}},
      {"abc", "xaxbxc/abc", {7, 8, 9}},  // the best alignment, not the first one
      {"mc", "main.c/mc", {7, 8}},
      {"^ma", "main", {0, 1}},
      {"in$", "main", {2, 3}},
      {"'ai", "maid/ai", {5, 6}},  // the best occurrence: after "/"
      {"^main$", "main", {0, 1, 2, 3}},
      {"ab !x", "ab", {0, 1}},    // negated atoms mark nothing
      {"ab b", "ab", {0, 1, 1}},  // atoms may mark the same position
      {"", "ab", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(indices(c.query, prepare_ascii(c.path)), c.expected) << c.query;
}

TEST(MatchIndices, UnitsOfNonAsciiText) {
  // "é/dir/x" as units, and a cluster "e" + U+0301 counted as one unit (its first character).
  const OwnedText accented = prepare_units(U"\u00e9/dir/x");
  EXPECT_EQ(indices("x", accented), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(indices("ed", accented), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(indices("\u00c9", accented), (std::vector<std::uint32_t>{0}));
  const OwnedText cjk = prepare_units(U"\u6587\u4ef6/\u6587");
  EXPECT_EQ(indices("\u6587$", cjk), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(indices("\u6587\u6587", cjk), (std::vector<std::uint32_t>{0, 3}));
}

// Over random queries (markers, escapes, invalid bytes) and texts: ranking and positions agree on
// which items match, and every positive atom marks exactly one valid position per needle unit.
TEST(MatchIndices, AgreeWithScoringOnRandomInput) {
  std::mt19937 rng(7);
  const std::string query_bytes = "ab/. !^'$\\\xff\xc3\xa9";
  const std::u32string text_units = U"ab/._ AB\u00e9\u00c9e";
  for (int round = 0; round < 20000; ++round) {
    std::string q;
    for (int k = 0, n = static_cast<int>(rng() % 7); k < n; ++k)
      q += query_bytes[rng() % query_bytes.size()];
    std::u32string t;
    for (int k = 0, n = static_cast<int>(rng() % 12); k < n; ++k)
      t += text_units[rng() % text_units.size()];
    const bool ascii = std::all_of(t.begin(), t.end(), [](char32_t c) { return c < 0x80; });
    const OwnedText text =
        ascii ? prepare_ascii(std::string(t.begin(), t.end())) : prepare_units(t);
    const Pattern p = parse_pattern(q);
    std::vector<std::uint32_t> positions;
    const bool by_indices = match_indices(p, text.view(), positions);
    ASSERT_EQ(score_item(p, text.view()).has_value(), by_indices) << q;
    if (!by_indices) continue;
    std::size_t expected = 0;
    for (const Atom& a : p.atoms) expected += a.negated ? 0 : a.needle.size();
    ASSERT_EQ(positions.size(), expected) << q;
    for (std::uint32_t pos : positions) ASSERT_LT(pos, t.size()) << q;
  }
}

}  // namespace
}  // namespace pathsearch::match
