/*
 * Checks the JSON writers against exact texts and against the reader. Strings go through
 * write_string, doubles through write_double, and whole Values through to_compact and to_pretty.
 * Several tests feed the written text back to parse and compare values or raw bits, so writer and
 * reader must agree. The shared table in double_texts.h also ties the double texts to
 * describe_unexpected. Object members come out in key byte order, whatever order they were built
 * in.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/tests/double_texts.h"

namespace {

using json::Array;
using json::Object;
using json::Value;

TEST(WriterCompact, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"q\"b\\t\tn\n", R"("q\"b\\t\tn\n")"},
      {"\b\f\r", R"("\b\f\r")"},
      {std::string("\x01\x1f", 2) + std::string(1, '\0'), R"("\u0001\u001f\u0000")"},
      {"/\x7f\xc3\xa9\xe2\x80\xa8", "\"/\x7f\xc3\xa9\xe2\x80\xa8\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    std::string out;
    json::write_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // Keys are escaped like values.
    EXPECT_EQ(json::to_compact(Value(Object{{c.in, Value(c.in)}})),
              "{" + c.out + ":" + c.out + "}");
  }
}

// Plain bytes are passed over a word at a time: every byte value, at every place of a word and
// in the tail after the last whole word, is escaped as when it stands alone, in a string value
// and in a member name (short names and long ones are written along different paths).
TEST(WriterCompact, EveryByteEscapedWherever) {
  for (int b = 0; b < 256; ++b) {
    std::string alone;
    json::write_string(alone, std::string(1, static_cast<char>(b)));
    const std::string escaped = alone.substr(1, alone.size() - 2);
    // Neither length is a multiple of 8 or 16 (19 = 16 + 3, 35 = 32 + 3), so a tail always remains
    // after the last whole word.
    for (const std::size_t size : {19u, 35u}) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(b);
        const std::string quoted =
            "\"" + std::string(at, 'a') + escaped + std::string(size - 1 - at, 'a') + "\"";
        std::string out;
        json::write_string(out, text);
        EXPECT_EQ(out, quoted) << b << " at " << at;
        // The same text is also written as a member name, whose bytes must be escaped the same
        // way.
        EXPECT_EQ(json::to_compact(Value(Object{{text, Value(0)}})), "{" + quoted + ":0}")
            << b << " at " << at;
      }
    }
  }
}

TEST(WriterCompact, Numbers) {
  struct Case {
    Value in;
    const char* out;
  };
  // Integers print with no fraction, while doubles always keep ".0" or an exponent, so a reader
  // gets a double back. NaN and infinity cannot be written as JSON numbers and become null.
  const Case cases[] = {
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(0), "0"},
      {Value(1.0), "1.0"},
      {Value(-0.0), "-0.0"},
      {Value(100.0), "100.0"},
      {Value(0.1), "0.1"},
      {Value(1.5e-7), "1.5e-7"},
      {Value(1e300), "1e300"},
      {Value(std::nan("")), "null"},
      {Value(std::numeric_limits<double>::infinity()), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_compact(c.in), c.out);
}

// The one text of a double: fewest digits, plain decimal from 1e-5 up to 1e16, exponents without
// "+" or leading zeros outside that range.
TEST(WriterDouble, ShortestDigitsLaidOutByMagnitude) {
  struct Case {
    double in;
    const char* out;
  };
  // The rows sit on both sides of each switch. 9.999999999999999e-6 is just under 1e-5 and keeps
  // its exponent; 9999999999999998.0 is the last double under 1e16 written in plain decimal. The
  // literal 9007199254740993.0 already rounds to 2^53 before the writer sees it.
  const Case cases[] = {
      {1e-7, "1e-7"},
      {-2.5e-8, "-2.5e-8"},
      {1e-6, "1e-6"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {1e-5, "0.00001"},
      {-1.25e-5, "-0.0000125"},
      {0.000123, "0.000123"},
      {1.5, "1.5"},
      {1e3, "1000.0"},
      {1e5, "100000.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345e17, "1.2345e17"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
  };
  for (const Case& c : cases) {
    std::string out;
    json::write_double(out, c.in);
    EXPECT_EQ(out, c.out) << c.out;
    // The same text in both writers.
    EXPECT_EQ(json::to_compact(Value(c.in)), c.out);
    EXPECT_EQ(json::to_pretty(Value(c.in)), c.out);
  }
}

// The same texts for doubles that were read: in both writers and in the reader's description.
TEST(WriterDouble, ReadLiteralsWrittenInTheirOneText) {
  // Each row pairs a literal as it may appear in input with its one written text. Wrapping the
  // value in an array checks the pretty indent before a nested double.
  for (const json_testing::DoubleText& row : json_testing::kDoubleTexts) {
    const json::ParseResult r = json::parse(row.literal);
    ASSERT_TRUE(r.ok() && r.value().is_double()) << row.literal;
    EXPECT_EQ(json::to_compact(r.value()), row.text);
    EXPECT_EQ(json::to_pretty(Value(Array{r.value()})), std::string("[\n  ") + row.text + "\n]");
    EXPECT_EQ(json::describe_unexpected(r.value()),
              std::string("floating point `") + row.text + "`");
  }
}

TEST(WriterCompact, DoublesReadBackAsTheSameDouble) {
  // Edge values: 5e-324 is the smallest subnormal, 2.2250738585072014e-308 the smallest normal,
  // and 1.7976931348623157e308 the largest finite. 18446744073709551616.0 is 2^64, one past the
  // uint64 range, so it must read back as a double.
  const double samples[] = {1.0,
                            0.1,
                            1.0 / 3,
                            1e21,
                            1e22,
                            1e-5,
                            9.999999999999999e-6,
                            1e16,
                            9999999999999998.0,
                            123456.789,
                            1e300,
                            5e-324,
                            2.2250738585072014e-308,
                            1.7976931348623157e308,
                            -123456789.125,
                            9007199254740993.0,
                            18446744073709551616.0};
  for (const double d : samples) {
    const json::ParseResult r = json::parse(json::to_compact(Value(d)));
    ASSERT_TRUE(r.ok()) << json::to_compact(Value(d));
    ASSERT_TRUE(r.value().is_double()) << json::to_compact(Value(d));
    // == cannot tell -0.0 from 0.0; the bit-for-bit test below covers the sign of zero.
    EXPECT_EQ(r.value().as_double(), d);
  }
}

// Random bit patterns cover every magnitude and digit count: each text reads back as a double with
// the very same bits (the sign of zero included).
TEST(WriterCompact, RandomDoublesReadBackBitForBit) {
  // A fixed seed makes a failure repeatable. Casting 64 random bits gives every exponent about
  // equal weight, unlike drawing a real from a range. NaN and infinities are skipped because they
  // are written as null.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) continue;
    const std::string text = json::to_compact(Value(d));
    const json::ParseResult r = json::parse(text);
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_TRUE(r.value().is_double()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(r.value().as_double()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

TEST(WriterCompact, ObjectsInKeyByteOrderNoSpaces) {
  const Value v(Object{{"b", Value(Array{Value(1), Value(), Value(true)})},
                       {"_env", Value(Object{})},
                       {"\xc3\xa9", Value("x")},
                       {"B", Value(Array{})}});
  // Byte order puts 'B' (66) before '_' (95) before 'b' (98), and the key starting with byte 0xc3
  // after every ASCII key.
  EXPECT_EQ(json::to_compact(v), "{\"B\":[],\"_env\":{},\"b\":[1,null,true],\"\xc3\xa9\":\"x\"}");
}

TEST(WriterPretty, TwoSpaceIndentOneItemPerLine) {
  const Value v(Object{{"b", Value(Array{Value(1), Value(Object{{"k", Value("v")}})})},
                       {"a", Value(Object{})},
                       {"c", Value(Array{})}});
  // "a" comes first though "b" was built first, and empty containers stay on one line.
  EXPECT_EQ(json::to_pretty(v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"c\": []\n"
            "}");
  // A scalar at the top level gets no newline and no indent.
  EXPECT_EQ(json::to_pretty(Value()), "null");
  EXPECT_EQ(json::to_pretty(Value(2.0)), "2.0");
}

TEST(WriterRoundTrip, ParseOfWrittenTextGivesTheSameValue) {
  // The inputs use escapes the writer need not produce ("\/" and a surrogate pair), so the written
  // text may differ from the input; the checks compare parsed values instead.
  const char* docs[] = {
      R"({"a":[1,-2,3.5,"x\u0001y",{"b":null}],"c":true,"d":18446744073709551615})",
      R"([[],{},"",-0.0,1e-300,"\ud83d\ude00"])",
      R"("\u2028\/")",
  };
  for (const char* doc : docs) {
    const json::ParseResult first = json::parse(doc);
    ASSERT_TRUE(first.ok()) << doc;
    for (const std::string& text :
         {json::to_compact(first.value()), json::to_pretty(first.value())}) {
      const json::ParseResult again = json::parse(text);
      ASSERT_TRUE(again.ok()) << text;
      EXPECT_EQ(again.value(), first.value()) << text;
      // Writing the reparsed value gives the same compact text, so a second round changes nothing.
      EXPECT_EQ(json::to_compact(again.value()), json::to_compact(first.value()));
    }
  }
}

}  // namespace
