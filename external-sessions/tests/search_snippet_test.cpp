// The text side of search: needle, occurrence counts and snippet windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/utf8.h"
#include "external-sessions/src/lib/search/snippet.h"

namespace sessions {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Letters a to z over and over (never two z in a row), so a wrong window shows as wrong letters
// rather than the same ones.
std::string letters(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

TEST(SearchNeedle, TrimsThenLowercasesFully) {
  struct Case {
    std::string query;
    std::string needle;
  };
  const Case cases[] = {
      {"  Hello \t", "hello"},
      {"\u3000\u00a0HeLLo\u2028", "hello"},
      {"a\nB", "a\nb"},                                          // inner white space stays
      {"\u0130stanbul", "i\u0307stanbul"},                       // one character becomes two
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u03a3\u039f", "\u03c3\u03bf"},  // a sigma that starts a word is not final
      {"STRA\u00dfE", "stra\u00dfe"},    // lowercase mapping, not case folding
      {" \t\n\u3000", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(make_needle(c.query), c.needle) << c.query;
}

TEST(SearchCount, NonOverlappingLeftToRight) {
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(count_occurrences("aaa", "aa"), 1u);
  EXPECT_EQ(count_occurrences("ababa", "aba"), 1u);
  EXPECT_EQ(count_occurrences("x needle y needle", "needle"), 2u);
  EXPECT_EQ(count_occurrences("needl", "needle"), 0u);
  EXPECT_EQ(count_occurrences("", "a"), 0u);
}

// The match form stands in for the lowercased text when the needle is ASCII: it must hold the
// same occurrences, which holds only if no other character lowercases to anything with ASCII.
TEST(SearchMatchForm, OnlyTwoNonAsciiCharactersLowercaseToAscii) {
  std::vector<char32_t> found;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    text::append_utf8(one, c);
    std::string lower;
    lowercase_into(one, lower);
    if (text::ascii_prefix_length(lower) > 0) found.push_back(c);
  }
  EXPECT_EQ(found, (std::vector<char32_t>{0x130, 0x212A}));
}

TEST(SearchMatchForm, HoldsTheOccurrencesOfTheLowercasedText) {
  // Capitals next to the bytes that border A to Z, non-ASCII bytes whose low seven bits are
  // capitals (C3 81 is Á), and the two special characters at every offset within a word.
  std::vector<std::string> texts = {
      "@AZ[`az{ HELLO World",
      "\u00c1\u00c9\u00ceABC\u00df",
      "AbCdEfGhIjKlMnOpQrStUvWxYz0123",
      "\u2026 ellipsis \u2014 dash \u201cquoted\u201d KELVIN",
  };
  for (std::size_t pad = 0; pad < 9; ++pad) {
    texts.push_back(std::string(pad, 'X') + "\u0130stanbul \u212aELVIN \u0130\u212a" +
                    std::string(pad, 'Y'));
  }
  for (const std::string& text : texts) {
    std::string lower;
    std::string form;
    lowercase_into(text, lower);
    ascii_match_form_into(text, form);
    if (text::ascii_prefix_length(text) == text.size()) {
      EXPECT_EQ(form, lower);
    }
    for (std::string_view needle : {"a", "z", "hello", "i", "ik", "kelvin", "stanbul", "xi", "yy",
                                    "n k", "abcdefghijklmnopqrstuvwxyz", "@az[`az{"}) {
      EXPECT_EQ(count_occurrences(form, needle), count_occurrences(lower, needle))
          << text << " / " << needle;
    }
  }
}

TEST(SearchSnippet, WindowAroundMatchInAsciiText) {
  const std::string ellipsis = "\u2026";
  // A 500-character message; "ZZZZ" at character 100 matches the needle "zzzz".
  std::string long_text = letters(500).replace(100, 4, "ZZZZ");
  // Matches at characters 10, 49 and 50, and with 100 or 101 characters from the match on.
  std::string at10 = letters(10) + "ZZZZ" + letters(200);
  std::string at49 = letters(49) + "ZZZZ" + letters(200);
  std::string at50 = letters(50) + "ZZZZ" + letters(200);
  std::string tail100 = letters(60) + "ZZZZ" + letters(96);
  std::string tail101 = letters(60) + "ZZZZ" + letters(97);
  struct Case {
    const std::string& text;
    std::string expected;
  };
  const Case cases[] = {
      {long_text, ellipsis + long_text.substr(51, 149) + ellipsis},
      {at10, at10.substr(0, 110) + ellipsis},
      {at49, at49.substr(0, 149) + ellipsis},
      {at50, ellipsis + at50.substr(1, 149) + ellipsis},
      {tail100, ellipsis + tail100.substr(11)},
      {tail101, ellipsis + tail101.substr(11, 149) + ellipsis},
  };
  for (const Case& c : cases) EXPECT_EQ(make_snippet(c.text, "zzzz"), c.expected) << c.text;
}

TEST(SearchSnippet, WholeShortMessageWithoutMarks) {
  EXPECT_EQ(make_snippet("Find the Needle here", "needle"), "Find the Needle here");
}

TEST(SearchSnippet, CountsCharactersOfTheTextAsWritten) {
  const std::string ellipsis = "\u2026";
  // U+0130 lowercases to three bytes from two, the Kelvin sign to one byte from three, "é" keeps
  // its length: in each case the window holds 49 whole characters before the match.
  for (std::string_view before : {"\u0130", "\u212a", "\u00e9"}) {
    std::string text = repeat(before, 60) + "ABCD" + repeat("\u00e9", 120);
    std::string expected = ellipsis + repeat(before, 49) + "ABCD" + repeat("\u00e9", 96) + ellipsis;
    EXPECT_EQ(make_snippet(text, "abcd"), expected) << before;
  }
  // The needle itself grows when lowercased: its length counts in characters of the needle.
  std::string text = repeat("x", 10) + "\u0130Z" + repeat("y", 200);
  EXPECT_EQ(make_snippet(text, "i\u0307z"),
            repeat("x", 10) + "\u0130Z" + repeat("y", 97) + ellipsis);
}

TEST(SearchSnippet, CollapsesWhiteSpaceInsideTheWindow) {
  const std::string ellipsis = "\u2026";
  EXPECT_EQ(make_snippet("  one\t\ttwo\n\n needle \u3000three\u2029 ", "needle"),
            "one two needle three");
  // The window starts on white space: it is dropped, and the mark sits right before the word.
  std::string text = repeat("w", 10) + repeat(" ", 49) + "needle" + " tail";
  EXPECT_EQ(make_snippet(text, "needle"), ellipsis + "needle tail");
}

}  // namespace
}  // namespace sessions
