#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "path-search/src/lib/match/pattern.h"
#include "path-search/src/lib/match/score.h"
#include "path-search/src/lib/matcher_text.h"

namespace pathsearch::match {
namespace {

// Decodes UTF-8 into one unit per code point (enough for precomposed test paths).
std::u32string units_of(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}

OwnedText text_of(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return prepare_units(units_of(s));
  }
  return prepare_ascii(s);
}

bool matches(const std::string& query, const std::string& path) {
  return score_item(parse_pattern(query), text_of(path).view()).has_value();
}

struct Case {
  const char* query;
  const char* path;
  bool match;
};

TEST(MatchQuery, Membership) {
  const Case cases[] = {
      {"", "anything/at/all", true},
      {" \t\u3000 ", "x", true},  // white space only: no atoms
      {"abc", "a/b/c", true},
      {"abc", "acb", false},
      {"ABC", "xaxbxc", true},
      {"abc", "A/B/C", true},
      // Case folds over the whole alphabet, in ASCII and in other texts, and stops at its ends.
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
      {"abcdefghijklmnopqrstuvwxyz", "\u00e9/ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\u00e9/abcdefghijklmnopqrstuvwxyz", true},
      {"zeta", "Zeta.txt", true},
      {"`", "@", false},
      {"@", "`", false},
      {"{", "[", false},
      {"[", "{", false},
      {"^src", "src/main.cpp", true},
      {"^src", "lib/src", false},
      {"'ain", "lib/main", true},
      {"'ain", "a/i/n", false},
      {"cpp$", "main.cpp", true},
      {"cpp$", "main.cpp.o", false},
      {"^main.cpp$", "main.cpp", true},
      {"^main.cpp$", "src/main.cpp", false},
      {"'main$", "main", true},
      {"'main$", "xmain", false},
      {"!test", "src/main.cpp", true},
      {"!test", "tests/a", false},
      {"!tst", "tests/a", true},  // a negated plain atom is a substring test
      {"!^src", "src/a", false},
      {"!^src", "lib/src", true},
      {"!.o$", "a.o", false},
      {"!.o$", "a.c", true},
      {"!'a$", "a", false},
      {"\\!a", "x!a", true},
      {"\\!a", "a", false},
      {"!\\^a", "^a", false},
      {"!\\^a", "a", true},
      {"\\^a", "x^a", true},
      {"\\^a", "a", false},
      {"\\'a", "'a", true},
      {"\\'a", "a", false},
      {"a\\$", "xa$", true},
      {"a\\$", "a", false},
      {"a\\ b", "a b", true},
      {"a\\ b", "a/b", false},
      {"a\\b", "a\\b", true},  // a backslash before anything else is literal
      {"a b", "b/a", true},    // atoms match independently
      {"main test", "main.cpp", false},
      {"a\u3000b", "b/a", true},
      {"a\u00A0b", "ab", true},
      {"!x", "", true},  // only negated atoms: the root itself ("") matches
      {"x", "", false},
      {"cafe\u0301", "caf\u00e9", true},  // a decomposed query letter is one unit, like in paths
      {"cafe\u0301", "cafe", false},      // and it is the letter with its accent
      {"!", "x", true},                   // atoms left empty by their markers are dropped
      {"^", "x", true},
      {"cafe", "café/menu", true},  // plain atoms also match letters with diacritics
      {"café", "cafe", false},      // an atom with a diacritic is matched as written
      {"café", "CAFÉ.txt", true},
      {"CAFÉ", "café", true},
      {"'naive$", "naïve", true},
      {"ü", "u", false},
      {"x", "ü/x", true},
      {"ü", "ASCII/only", false},
      {"!ü", "ASCII/only", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.query, c.path), c.match)
        << "query '" << c.query << "' path '" << c.path << "'";
  }
}

// A path's text as the walk stores it: bytes, or one unit per grapheme cluster.
OwnedText stored(const std::string& path) {
  MatcherText t = pathsearch::matcher_text(path);
  return t.ascii ? prepare_ascii(std::move(t.bytes)) : prepare_units(std::move(t.chars));
}

// The matched positions, or none when the item does not match.
std::vector<std::uint32_t> indices(const std::string& query, const OwnedText& text) {
  std::vector<std::uint32_t> out;
  if (!match_indices(parse_pattern(query), text.view(), out)) out.clear();
  return out;
}

// A name stored decomposed (as macOS often stores names: "e" + U+0301) is found by the letter
// typed precomposed, and the other way round. Both forms on both sides rank alike, and the
// positions are those of the path's clusters as stored.
TEST(MatchQuery, ComposedAndDecomposedFormsMatchAlike) {
  const std::string composed = "docs/caf\u00e9/r\u00e9sum\u00e9.txt";
  const std::string decomposed = "docs/cafe\u0301/re\u0301sume\u0301.txt";
  const std::string plain = "docs/cafe/resume.txt";
  struct FormCase {
    std::string nfc, nfd;                  // the query in either form
    std::vector<std::uint32_t> positions;  // in either accented path; empty: neither matches
    bool plain_matches;
  };
  const FormCase cases[] = {
      {"caf\u00e9", "cafe\u0301", {5, 6, 7, 8}, false},
      {"CAF\u00c9", "CAFE\u0301", {5, 6, 7, 8}, false},
      {"r\u00e9sum\u00e9", "re\u0301sume\u0301", {10, 11, 12, 13, 14, 15}, false},
      {"'\u00e9/r", "'e\u0301/r", {8, 9, 10}, false},
      {"^docs/caf\u00e9", "^docs/cafe\u0301", {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"\u00e9.txt$", "e\u0301.txt$", {15, 16, 17, 18, 19}, false},
      {"c\u00e9", "ce\u0301", {5, 8}, false},
      {"caf\u00e8", "cafe\u0300", {}, false},  // another accent
      {"cafe", "cafe", {5, 6, 7, 8}, true},    // no accent typed: every form matches
  };
  const OwnedText paths[] = {stored(composed), stored(decomposed)};
  ASSERT_EQ(paths[0].orig, paths[1].orig);
  const OwnedText unaccented = stored(plain);
  for (const FormCase& c : cases) {
    for (const std::string& query : {c.nfc, c.nfd}) {
      EXPECT_EQ(parse_pattern(query).atoms, parse_pattern(c.nfc).atoms) << query;
      const Pattern p = parse_pattern(query);
      const std::optional<std::uint32_t> score = score_item(p, paths[0].view());
      for (const OwnedText& path : paths) {
        EXPECT_EQ(score_item(p, path.view()), score) << query;
        EXPECT_EQ(indices(query, path), c.positions) << query;
      }
      EXPECT_EQ(score.has_value(), !c.positions.empty()) << query;
      EXPECT_EQ(score_item(p, unaccented.view()).has_value(), c.plain_matches) << query;
    }
  }
  EXPECT_TRUE(score_item(parse_pattern("!caf\u00e9"), paths[1].view()) == std::nullopt);
  EXPECT_TRUE(score_item(parse_pattern("!cafe\u0301"), paths[0].view()) == std::nullopt);
}

TEST(MatchQuery, AtomsAndMarkers) {
  const Pattern p = parse_pattern("!abc ^Pre 'sub$ suf$ plain \\^lit");
  ASSERT_EQ(p.atoms.size(), 6u);
  EXPECT_EQ(p.atoms[0].kind, AtomKind::Substring);
  EXPECT_TRUE(p.atoms[0].negated);
  EXPECT_EQ(p.atoms[1].kind, AtomKind::Prefix);
  EXPECT_EQ(p.atoms[1].needle, U"pre");
  EXPECT_EQ(p.atoms[2].kind, AtomKind::Exact);
  EXPECT_EQ(p.atoms[3].kind, AtomKind::Suffix);
  EXPECT_EQ(p.atoms[4].kind, AtomKind::Fuzzy);
  EXPECT_EQ(p.atoms[5].kind, AtomKind::Fuzzy);
  EXPECT_EQ(p.atoms[5].needle, U"^lit");
}

TEST(MatchQuery, NegatedAtomsAddNoScore) {
  const OwnedText t = text_of("src/main.cpp");
  EXPECT_EQ(score_item(parse_pattern("main !test"), t.view()),
            score_item(parse_pattern("main"), t.view()));
  EXPECT_EQ(score_item(parse_pattern("!test"), t.view()), 0u);
}

TEST(MatchQuery, ExtensionNarrows) {
  const struct {
    const char* previous;
    const char* query;
    bool narrows;
  } cases[] = {
      {"", "a", true},
      {"ab", "abc", true},
      {"a b", "a bc", true},
      {"^ab", "^abc", true},
      {"!ab x", "!ab xy", true},
      {"!ab", "!abc", false},     // !abc excludes less than !ab
      {"ab\\", "ab\\ c", false},  // "ab\ c" is one atom with a space, not "ab\" and "c"
      {"ab$", "ab$x", false},     // "ab$x" is a plain atom, no longer a suffix atom
      {"caf", "caf\u00e9", true},
      {"caf\u00e9", "caf\u00e9s", true},
      // Text that continues the last cluster composes with it into another character.
      {"\u00e9te", "\u00e9te\u0301", false},
      {"cafe", "cafe\u0301", false},
      {"\u1100", "\u1100\u1161", false},  // Hangul jamo: one syllable
      {"cafe\u0301", "cafe\u0301x", true},
      {"caf\xC3", "caf\xC3\xA9", false},  // the previous text ended inside a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_narrows(c.previous, c.query), c.narrows) << c.previous << " " << c.query;
  }
}

// A query parsed a stretch at a time, with no time for more than one stretch in each step, gives
// the pattern that one step gives, wherever the stretches end: inside long atoms, on escapes and
// markers, between the characters of one grapheme cluster.
TEST(MatchQuery, ParsedInStepsAsInOneGo) {
  const std::string long_atom(5000, 'a');
  std::vector<std::string> queries = {
      "!" + long_atom + "$ ^b 'c\\ d \\$",
      "x " + long_atom + "\\ " + long_atom + " \\!y",
      std::string(4095, ' ') + "^\\^" + long_atom + "\u3000" + long_atom + "$",
      std::string(9000, 'z') + "\u1100\u1161\u11a8" + "\\$",
  };
  // A mark after a letter, at every place around the end of the first stretches.
  for (std::size_t n = 4085; n < 4100; ++n) queries.push_back(std::string(n, 'e') + "\u0301 z");
  const auto no_time = PatternParser::Clock::now() - std::chrono::seconds(1);
  for (const std::string& query : queries) {
    SCOPED_TRACE(query.substr(0, 20));
    PatternParser whole(query);
    ASSERT_TRUE(whole.step(PatternParser::Clock::time_point::max()));
    const Pattern expected = whole.take();
    PatternParser stepped(query);
    int steps = 1;
    while (!stepped.step(no_time) && steps < 100000) ++steps;
    EXPECT_GT(steps, 1) << "the query was parsed in one step";
    const Pattern got = stepped.take();
    EXPECT_EQ(got.atoms, expected.atoms);
    EXPECT_EQ(got.mask, expected.mask);
  }
}

// On its way the parser finds whether a grapheme cluster of the query begins at the probe.
TEST(MatchQuery, ParserProbeFindsClusterBeginnings) {
  const struct {
    std::string query;
    std::size_t probe;
    bool begins;
  } cases[] = {
      {"abc", 1, true},
      {"cafe\u0301", 4, false},                          // a mark continues the "e"
      {"cafe\u0301x", 6, true},                          // after the mark
      {"caf\u00e9", 4, false},                           // inside a character
      {"\u1100\u1161", 3, false},                        // Hangul jamo: one syllable
      {"a\r\nb", 2, false},                              // a line feed after a carriage return
      {"ab", 2, false},                                  // at the end: nothing begins there
      {std::string(5000, 'a') + "\u0301", 5000, false},  // past a stretch
  };
  for (const auto& c : cases) {
    PatternParser parser(c.query, c.probe);
    ASSERT_TRUE(parser.step(PatternParser::Clock::time_point::max()));
    EXPECT_EQ(parser.cluster_begins_at_probe(), c.begins)
        << c.query.substr(0, 20) << " " << c.probe;
  }
}

}  // namespace
}  // namespace pathsearch::match
