// How search counts: finding a needle without case, counting it in a message without a
// lowercased copy and in the pieces of a message where they lie in the parsed line, and the
// raw-line test that lets most lines go unlooked at: each against the plain way of doing it
// (build and lowercase the text, then look).
#include "external-sessions/src/lib/search/needle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/text/utf8.h"
#include "external-sessions/src/lib/lines/line_parser.h"
#include "external-sessions/src/lib/search/snippet.h"
#include "external-sessions/src/lib/sessions/entry.h"

namespace sessions {
namespace {

std::string ascii_lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return lower;
}

std::uint64_t count_by_lowercasing(std::string_view text, std::string_view needle) {
  std::string lower;
  lowercase_into(text, lower);
  return count_occurrences(lower, needle);
}

// Random text from pieces chosen to meet the needle half-way: its letters in both cases, the
// characters whose lowercase holds ASCII letters, others that only look alike, and filler.
std::string random_text(std::mt19937& rng, std::size_t pieces) {
  static const char* const kPieces[] = {"a", "A",  "b", "B",  "ab", "AB", "aB",     "x",
                                        " ", "\n", "/", "\"", "\\", "é",  "\u0130", "\u212A",
                                        "k", "K",  "i", "ß",  "ẞ",  "Σ",  "\u0307", "ΑΒ"};
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    out += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(rng)];
  }
  return out;
}

// The builds of the scans that run on this processor: the baseline always, AVX2 where it runs.
// (The other tests run the best one.)
std::vector<ScanBuild> builds_here() {
  std::vector<ScanBuild> builds;
  for (ScanBuild build : {ScanBuild::Baseline, ScanBuild::Avx2}) {
    if (runs_scan_build(build)) builds.push_back(build);
  }
  return builds;
}

const char* name_of(ScanBuild build) {
  switch (build) {
    case ScanBuild::Best:
      return "best";
    case ScanBuild::Baseline:
      return "baseline";
    case ScanBuild::Avx2:
      return "AVX2";
  }
  return "?";
}

TEST(SearchNeedle, FindsWithoutCaseAsLowercasingWould) {
#if defined(__x86_64__) && defined(__linux__)
  // The AVX2 build runs wherever the processor has AVX2, so both builds are tested there.
  EXPECT_EQ(runs_scan_build(ScanBuild::Avx2), __builtin_cpu_supports("avx2") != 0);
#endif
  const std::vector<std::string> needles = {"a",    "ab",  "aba", "bab", "x/a", "abababababab",
                                            "a\nb", "b\"", "0"};
  for (ScanBuild build : builds_here()) {
    SCOPED_TRACE(name_of(build));
    std::mt19937 rng(7);
    for (int round = 0; round < 1000; ++round) {
      // Lengths from none to several of the vector loop's 64-byte rounds, so that matches fall
      // in full rounds, across the two 32-byte blocks of a round and in the last, shifted round.
      std::string haystack =
          random_text(rng, std::uniform_int_distribution<std::size_t>(0, 200)(rng));
      const std::string lower = ascii_lowercase(haystack);
      for (const std::string& needle : needles) {
        for (std::size_t from = 0; from <= haystack.size() + 1; from += 1 + from / 8) {
          ASSERT_EQ(find_without_case(haystack, needle, from, build), lower.find(needle, from))
              << haystack << " / " << needle << " @" << from;
        }
      }
    }
  }
}

// What the raw-line test answers, worked out byte by byte: the needle written out up to case, a
// \u escape of a printable ASCII character or of U+0130 or U+212A, or one of those two written
// out.
bool may_hold_by_looking(std::string_view line, std::string_view needle) {
  if (ascii_lowercase(line).find(needle) != std::string::npos) return true;
  if (line.find("\u0130") != std::string_view::npos) return true;
  if (line.find("\u212a") != std::string_view::npos) return true;
  for (std::size_t at = line.find("\\u"); at != std::string_view::npos;
       at = line.find("\\u", at + 1)) {
    const std::string_view digits = line.substr(at + 2, 4);
    if (digits.size() < 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      continue;
    }
    const unsigned long value = std::stoul(std::string(digits), nullptr, 16);
    if ((value >= 0x20 && value < 0x7F) || value == 0x130 || value == 0x212A) return true;
  }
  return false;
}

// Both builds of the raw-line test give the answer worked out byte by byte, on lines of filler up
// to several rounds of the vector loop long, with a few pieces put anywhere in them: the needle
// in either case, escapes, the two characters that lowercase to ASCII letters, and parts of each.
TEST(SearchNeedle, RawLineTestAsLookingByteByByte) {
  static const char* const kPieces[] = {
      "ab",      "AB",      "aB",      "bab",     "BAB",    "ki",      "KI",          "x",
      "X",       "a",       "b",       "k",       "i",      "\\",      "\\u",         "\\u0041",
      "\\u006B", "\\u00e9", "\\u0130", "\\u212A", "\\u212", "\\uZZZZ", "\u0130",      "\u212A",
      "\u00e9",  "\"",      "\xC4",    "\xE2",    "\x84",   "\xB0",    "ABABABABABAB"};
  const std::vector<std::string> needles = {"ab", "ki", "a", "bab", "x", "abababababab"};
  int held = 0;
  int not_held = 0;
  for (ScanBuild build : builds_here()) {
    SCOPED_TRACE(name_of(build));
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
      std::string line(std::uniform_int_distribution<std::size_t>(0, 300)(rng), '.');
      for (std::size_t k = rng() % 3; k > 0; --k) {
        line.insert(rng() % (line.size() + 1), kPieces[rng() % std::size(kPieces)]);
      }
      for (const std::string& needle : needles) {
        const bool expected = may_hold_by_looking(line, needle);
        ++(expected ? held : not_held);
        ASSERT_EQ(Needle(needle).may_hold(line, build), expected) << needle << " in " << line;
      }
    }
  }
  EXPECT_GT(held, 1000);
  EXPECT_GT(not_held, 1000);
}

TEST(SearchNeedle, CountsAsInTheLowercasedMessage) {
  std::mt19937 rng(11);
  const std::vector<std::string> needles = {"a",  "ab",      "aa", "ki", "k",  "i",
                                            "b ", "i\u0307", "ß",  "σ",  "αβ", "/"};
  std::string scratch;
  for (int round = 0; round < 3000; ++round) {
    std::string text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 60)(rng));
    for (const std::string& needle : needles) {
      ASSERT_EQ(Needle(needle).count_in(text, scratch), count_by_lowercasing(text, needle))
          << text << " / " << needle;
    }
  }
}

// A message is counted in the pieces its text is joined from, where they lie in the parsed line:
// the same count as in the whole text, escapes, cases and the final sigma included, whenever the
// needle holds no line feed (which alone could span two pieces).
TEST(SearchNeedle, CountsByPieceAsInTheWholeMessage) {
  std::mt19937 rng(13);
  const std::vector<std::string> needles = {"ab",     "ki",  "a",    "bab",    "i", "\u03c3",
                                            "\u03c2", "b a", "a\nb", "\u00df", "/", "\""};
  std::string scratch;
  LineParser parser;
  int counted = 0;
  for (int round = 0; round < 3000; ++round) {
    // A message of one to four pieces, each written with the writer's escapes or with every
    // character as a \u escape.
    std::string content = "[";
    for (std::size_t k = 0, n = 1 + rng() % 4; k < n; ++k) {
      std::string piece = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 12)(rng));
      if (k > 0) content += ",";
      if (rng() % 2 == 0) {
        content += "{\"type\":\"text\",\"text\":";
        json::write_string(content, piece);
        content += "}";
        continue;
      }
      content += "\"";
      for (std::size_t i = 0; i < piece.size();) {
        text::Decoded d = text::decode(piece, i);
        i += d.length;
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(d.code_point));
        content += buffer;
      }
      content += "\"";
    }
    std::string line = R"({"type":"user","message":{"role":"user","content":)" + content + "]}}";
    common::Result<LineValue, LineError> parsed = parser.parse_in_place(line, false);
    ASSERT_TRUE(parsed.ok()) << line;
    LineMembers members = line_members(Provider::Claude, parsed.value());
    std::optional<std::string> text = entry_text(Provider::Claude, parsed.value(), members);
    if (!text) continue;
    for (const std::string& needle_text : needles) {
      Needle needle(needle_text);
      EXPECT_EQ(needle.counts_by_piece(), needle_text.find('\n') == std::string::npos);
      if (!needle.counts_by_piece()) continue;
      std::uint64_t by_piece = 0;
      entry_text_pieces(Provider::Claude, parsed.value(), members, [&](std::string_view piece) {
        by_piece += needle.count_in(piece, scratch);
      });
      std::uint64_t whole = needle.count_in(*text, scratch);
      ASSERT_EQ(by_piece, whole) << needle_text << " in " << line;
      counted += whole > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(counted, 1000);
}

TEST(SearchNeedle, RawLineTestTable) {
  struct Case {
    std::string needle;
    std::string line;
    bool may_hold;
  };
  const Case cases[] = {
      {"needle", R"({"text":"a NeEdLe here"})", true},
      {"needle", R"({"text":"a needl e"})", false},
      {"needle", R"({"text":"n\u0065edle"})", true},      // a letter written as an escape
      {"needle", R"({"text":"n\u00e9edle \n"})", false},  // escapes of other characters
      {"kelvin", "{\"text\":\"\u212Aelvin\"}", true},     // lowercases to k
      {"kelvin", R"({"text":"\u212aelvin"})", true},
      {"id", "{\"text\":\"\u0130d\"}", true},  // lowercases to i and a dot
      {"id", R"({"text":"\u0130d"})", true},
      {"src/main", R"({"text":"src\/main"})", true},  // JSON may escape a solidus
      {"src/main", R"({"text":"nothing"})", true},    // ... so every line may hold it
      {"a\"b", R"({"t":1})", true},
      {"caf\u00e9", R"({"t":1})", true},  // not ASCII: no quick test
      {"needle", "", false},
      {"needle", "needl", false},
  };
  for (ScanBuild build : builds_here()) {
    for (const Case& c : cases) {
      EXPECT_EQ(Needle(c.needle).may_hold(c.line, build), c.may_hold)
          << c.needle << " in " << c.line << " (" << name_of(build) << ")";
    }
  }
}

// A line that fails the raw test never holds the needle in its entry's text, whatever escapes
// and cases it uses.
TEST(SearchNeedle, RawLineTestNeverMissesAMatch) {
  std::mt19937 rng(13);
  const std::vector<std::string> needles = {"ab", "ki", "a", "bab", "i", "x"};
  std::string scratch;
  int held = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 20)(rng));
    // The text written with the writer's escapes, or with every character escaped as \uXXXX.
    std::string json_text;
    if (round % 2 == 0) {
      json::write_string(json_text, text);
    } else {
      json_text = "\"";
      char buffer[8];
      for (std::size_t i = 0; i < text.size();) {
        text::Decoded d = text::decode(text, i);
        i += d.length;
        if (d.code_point > 0xFFFF) continue;
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(d.code_point));
        json_text += buffer;
      }
      json_text += "\"";
    }
    std::string line = R"({"type":"user","message":{"role":"user","content":)" + json_text + "}}";
    json::ParseResult parsed = json::parse(line);
    ASSERT_TRUE(parsed.ok()) << line;
    std::optional<TranscriptEntry> entry = transcript_entry(Provider::Claude, parsed.value());
    if (!entry) continue;
    for (const std::string& needle_text : needles) {
      Needle needle(needle_text);
      if (needle.count_in(entry->text, scratch) == 0) continue;
      ++held;
      EXPECT_TRUE(needle.may_hold(line)) << needle_text << " in " << line;
    }
  }
  EXPECT_GT(held, 1000);
}

}  // namespace
}  // namespace sessions
