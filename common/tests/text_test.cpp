#include <gtest/gtest.h>
#include <unicode/unorm2.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

#include "common/text/grapheme.h"
#include "common/text/lowercase.h"
#include "common/text/padding.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"

namespace {

TEST(TextUtf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text longer than eight bytes", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
      {"abcdefgh\x80", false},      // stray continuation after the 8-byte fast path
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xe2\x82", false},  // cut short
      {"\xc3\xa9\xc3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(TextUtf8, LossyReplacesEachMaximalSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"ok \xc3\xa9", "ok \xc3\xa9"},
      {"a\xffz", "a" + r + "z"},
      // A truncated three-byte sequence is one maximal subpart.
      {"a\xe2\x82z", "a" + r + "z"},
      // Surrogate encodings: \xed may only be followed by 80..9F, so each byte is its own subpart.
      {"\xed\xa0\x80", r + r + r},
      // Overlong lead byte, then a lone continuation.
      {"\xc0\x80", r + r},
      {"\xf0\x9f\x98", r},
      {"\xf0\x9f\x98\xf0\x9f\x98\x80", r + "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::to_utf8_lossy(c.in), c.out) << c.in;
}

TEST(TextUtf8, EncodeDecodeRoundTrip) {
  for (const char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    text::append_utf8(s, cp);
    const text::Decoded d = text::decode(s, 0);
    EXPECT_TRUE(d.valid) << static_cast<unsigned>(cp);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, s.size());
  }
  std::string s;
  text::append_utf8(s, 0xD800);
  EXPECT_EQ(s, "\xef\xbf\xbd");
}

// Characters are counted as the bytes that start one: a lone continuation byte adds nothing, each
// other ill-formed byte one. Padding counts the same way.
TEST(TextUtf8, CharCountAndPadding) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::string padded_to_4;
  };
  const Case cases[] = {
      {"", 0, "    "},
      {"ab", 2, "ab  "},
      {"caf\xc3\xa9", 4, "caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80!", 2, "\xf0\x9f\x98\x80!  "},
      {"\xe2\x82", 1, "\xe2\x82   "},  // cut short: one character
      {"\xff\xfe", 2, "\xff\xfe  "},
      {"a\x80", 1, "a\x80   "},
      {"longer", 6, "longer"},  // wider than the column: whole, no space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::char_count(c.text), c.chars) << c.text;
    std::string out = "|";
    text::append_padded(out, c.text, 4);
    EXPECT_EQ(out, "|" + c.padded_to_4) << c.text;
  }
}

TEST(TextWhiteSpace, ExactlyThe25CodePoints) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += text::is_white_space(c);
  EXPECT_EQ(count, 25);
  for (const char32_t c : {0x09u, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u,
                           0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    EXPECT_TRUE(text::is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : {0x08u, 0x0Eu, 0x1Cu, 0x180Eu, 0x200Bu, 0xFEFFu}) {
    EXPECT_FALSE(text::is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(TextWhiteSpace, TrimAndBlank) {
  const std::string nbsp = "\xc2\xa0", ideo = "\xe3\x80\x80", bom = "\xef\xbb\xbf";
  EXPECT_EQ(text::trim(" \t" + nbsp + "a b" + ideo + "\r\n"), "a b");
  EXPECT_EQ(text::trim_end("x \xe2\x80\xa8"), "x");
  EXPECT_EQ(text::trim_start(ideo + "x "), "x ");
  // U+00E9 ends in 0xA9 and U+2029 ends in 0xA9: only the whole character may match.
  EXPECT_EQ(text::trim_end("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(text::trim_end("a\xa0"), "a\xa0");  // a lone byte is not U+00A0
  EXPECT_TRUE(text::is_blank(""));
  EXPECT_TRUE(text::is_blank(" \t\r\v\f" + nbsp + ideo + "\xe1\x9a\x80"));
  EXPECT_FALSE(text::is_blank(bom));
  EXPECT_FALSE(text::is_blank(" x "));
  EXPECT_FALSE(text::is_blank(" \xff"));
}

TEST(TextWhiteSpace, Words) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::string nbsp = "\xc2\xa0", ideo = "\xe3\x80\x80", zwsp = "\xe2\x80\x8b";
  const Case cases[] = {
      {"", {}},
      {" \t\n" + ideo, {}},
      {"one", {"one"}},
      {"  one  two\r\nthree ", {"one", "two", "three"}},
      {"a" + nbsp + "b" + ideo + "c", {"a", "b", "c"}},
      {"a" + zwsp + "b", {"a" + zwsp + "b"}},                  // U+200B is not white space
      {"\xff \xc2 x\xe2\x80", {"\xff", "\xc2", "x\xe2\x80"}},  // ill-formed bytes are not either
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    text::for_each_word(c.text, [&](std::string_view w) { words.emplace_back(w); });
    EXPECT_EQ(words, c.words) << c.text;
  }
  // A callback that returns false ends the walk.
  std::vector<std::string> words;
  text::for_each_word("a b c", [&](std::string_view w) {
    words.emplace_back(w);
    return words.size() < 2;
  });
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b"}));
}

TEST(TextLowercase, FullMappingNotFolding) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Hello WORLD 123", "hello world 123"},
      {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},                                // ÉTÉ -> été
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},                                   // İ -> i + U+0307
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ -> οδος
      {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},      // ΣΑ: not final -> σα
      {"\xce\x91\xce\xa3 b", "\xce\xb1\xcf\x82 b"},  // ΑΣ b: final before a space
      {"A\xce\xa3", "a\xcf\x82"},                    // AΣ: an ASCII letter before
      {"Stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e"},                         // ß stays (no folding)
      {"\xe1\xba\x9e", "\xc3\x9f"},  // ẞ -> ß
      {"\xc3\x89\xff"
       "B",
       "\xc3\xa9\xff"
       "b"},  // ill-formed byte kept
  };
  for (const Case& c : cases) EXPECT_EQ(text::to_lower(c.in), c.out) << c.in;
}

// The first code point of the NFC form of `cps`, by ICU: a second implementation of the
// composition, to check ours against.
char32_t icu_nfc_first(const std::u32string& cps) {
  std::u16string in;
  for (const char32_t c : cps) {
    if (c < 0x10000) {
      in.push_back(static_cast<char16_t>(c));
    } else {
      in.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      in.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  std::u16string out(4 * in.size() + 8, u'\0');
  const int32_t n = unorm2_normalize(nfc, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status) || n <= 0) return 0;
  if (out[0] >= 0xD800 && out[0] < 0xDC00 && n > 1) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  }
  return out[0];
}

char32_t unit_of(const std::u32string& cluster) {
  return text::composed_first(cluster[0], std::u32string_view(cluster).substr(1));
}

TEST(TextGrapheme, ComposedFirstOfClusters) {
  struct Case {
    std::u32string cluster;
    char32_t unit;
  };
  const Case cases[] = {
      {U"e\u0301", U'\u00E9'},             // decomposed é
      {U"\u00E9", U'\u00E9'},              // precomposed
      {U"E\u0301", U'\u00C9'},             // composed before any folding
      {U"e\u0302\u0323", U'\u1EC7'},       // marks in canonical order first
      {U"e\u0323\u0302", U'\u1EC7'},       //
      {U"\u1E0B\u0323", U'\u1E0D'},        // decomposed, reordered, composed as far as it goes
      {U"\u1100\u1161\u11A8", U'\uAC01'},  // Hangul jamo
      {U"\u212B", U'\u00C5'},              // a singleton: ANGSTROM SIGN
      {U"\u0958", U'\u0915'},              // excluded from composition: stays decomposed
      {U"\u0301", U'\u0301'},              // a lone mark
      {U"\uFFFD\u0301", U'\uFFFD'},        // ill-formed bytes with a mark
      {U"x\u200D", U'x'},                  // a joiner changes nothing
      {U"\U0001F1E9\U0001F1EA", U'\U0001F1E9'},           // a flag
      {U"a" + std::u32string(40, U'\u0301'), U'\u00E1'},  // longer than any kept buffer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit_of(c.cluster), c.unit) << static_cast<std::uint32_t>(c.cluster[0]);
    EXPECT_EQ(icu_nfc_first(c.cluster), c.unit) << static_cast<std::uint32_t>(c.cluster[0]);
  }
}

// Every character on its own, and random clusters of letters and marks, against ICU.
TEST(TextGrapheme, ComposedFirstAgreesWithIcu) {
  std::size_t changed = 0;
  for (char32_t c = 1; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const char32_t got = text::composed_first(c, {});
    ASSERT_EQ(got, icu_nfc_first(std::u32string(1, c))) << static_cast<std::uint32_t>(c);
    changed += got != c;
    std::u32string units;
    text::ClusterUnits cut;
    cut.push(c, units);
    cut.finish(units);
    ASSERT_EQ(units, std::u32string(1, got)) << static_cast<std::uint32_t>(c);
  }
  EXPECT_GT(changed, 1000u);  // the singletons and the decomposition-only letters

  const std::u32string bases = U"aeoAEOdsuKI\u00E9\u00C5\u1100\u1161\u11A8\uAC00\u0915\u0B47";
  const std::u32string marks =
      U"\u0300\u0301\u0302\u0303\u0308\u030A\u0323\u0327\u0328\u0331"
      U"\u093C\u0B3E\u0345\u1161\u11A8\u200D";
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::u32string cluster(1, bases[rng() % bases.size()]);
    for (int k = 0, n = static_cast<int>(rng() % 5); k < n; ++k)
      cluster += marks[rng() % marks.size()];
    ASSERT_EQ(unit_of(cluster), icu_nfc_first(cluster)) << round;
  }
}

// Where clusters begin, over random text of ASCII, line ends, marks, joiners, flags, emoji and
// jamo: the same as asking the algorithm about every pair of neighbours.
TEST(TextGrapheme, BreaksAsTheAlgorithmFindsThem) {
  const std::u32string pool =
      U"ab/.\r\n\u0301\u200D\U0001F1E6\U0001F1E9\U0001F468\u1100\u1161\u11A8\u0915\u094D"
      U"\u0600\u0903\uFE0F";
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    text::ClusterBreaks breaks;
    utf8proc_int32_t state = 0;
    char32_t prev = 0;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k) {
      const char32_t c = pool[rng() % pool.size()];
      const bool expected =
          k == 0 || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                                     static_cast<utf8proc_int32_t>(c), &state);
      ASSERT_EQ(breaks.begins_cluster(c), expected) << round << " at " << k;
      prev = c;
    }
  }
}

TEST(TextGrapheme, ClusterUnitsOfTexts) {
  struct Case {
    std::u32string text;
    std::u32string units;
  };
  const Case cases[] = {
      {U"", U""},
      {U"src/main.cpp", U"src/main.cpp"},
      {U"cafe\u0301/x", U"caf\u00E9/x"},
      {U"cafe\u0301", U"caf\u00E9"},  // the last cluster is settled too
      {U"e\u0301e\u0301E\u0301", U"\u00E9\u00E9\u00C9"},
      {U"\u212B/\u1100\u1161", U"\u00C5/\uAC00"},
      {U"a\r\nb", U"a\rb"},                              // "\r\n" is one cluster
      {U"\uAC00\u11A8/\u4E00\uFE00", U"\uAC01/\u4E00"},  // a syllable and a final jamo
  };
  for (const Case& c : cases) {
    std::u32string out;
    text::ClusterUnits units;
    std::size_t begun = 0;
    for (const char32_t cp : c.text) begun += units.push(cp, out);
    units.finish(out);
    EXPECT_EQ(out, c.units);
    EXPECT_EQ(begun, c.units.size());
  }
}

}  // namespace
