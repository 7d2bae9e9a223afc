/*
 * Tests of json::parse, each parsing a literal text and comparing the result or the error against
 * fixed expectations. A parameterized table checks malformed inputs for error description, line
 * and column. Further tests cover how numbers are typed as unsigned, signed or double, negative
 * zero, escapes and UTF-8 in strings, duplicate keys, white space, the depth limit, and the short
 * texts of describe_unexpected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/json/reader.h"

namespace {

struct ErrorCase {
  std::string text;
  std::string description;
  std::size_t line;
  std::size_t column;
};

// An empty fixture that only lets INSTANTIATE_TEST_SUITE_P feed ErrorCase values to the
// parameterized test.
class ReaderErrors : public testing::TestWithParam<ErrorCase> {};

// ASSERT_FALSE stops a case that parsed, so description, line and column are read only from a
// failed result; every mismatch is reported with its input text.
TEST_P(ReaderErrors, DescriptionAndPosition) {
  const ErrorCase& c = GetParam();
  const json::ParseResult r = json::parse(c.text);
  ASSERT_FALSE(r.ok()) << c.text;
  EXPECT_EQ(r.error().description, c.description) << c.text;
  EXPECT_EQ(r.error().line, c.line) << c.text;
  EXPECT_EQ(r.error().column, c.column) << c.text;
}

// Columns count bytes up to and including the offending one; at the end of the text, the length
// of the last line.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderErrors,
    testing::Values(
        ErrorCase{"", "EOF while parsing a value", 1, 0},
        ErrorCase{"   ", "EOF while parsing a value", 1, 3},
        ErrorCase{"[", "EOF while parsing a list", 1, 1},
        ErrorCase{"[1", "EOF while parsing a list", 1, 2},
        ErrorCase{"[1,", "EOF while parsing a value", 1, 3},
        ErrorCase{"[1,]", "trailing comma", 1, 4}, ErrorCase{"[1 2]", "expected `,` or `]`", 1, 4},
        ErrorCase{"{", "EOF while parsing an object", 1, 1},
        ErrorCase{"{\"a\"", "EOF while parsing an object", 1, 4},
        ErrorCase{"{\"a\" 1}", "expected `:`", 1, 6},
        ErrorCase{"{\"a\":", "EOF while parsing a value", 1, 5},
        ErrorCase{"{\"a\":1 \"b\"}", "expected `,` or `}`", 1, 8},
        ErrorCase{"{\"a\":1,}", "trailing comma", 1, 8},
        ErrorCase{"{\"a\":1,", "EOF while parsing a value", 1, 7},
        ErrorCase{"{1:2}", "key must be a string", 1, 2},
        ErrorCase{"\"abc", "EOF while parsing a string", 1, 4},
        ErrorCase{"\"a\\x\"", "invalid escape", 1, 4},
        ErrorCase{"\"a\\", "EOF while parsing a string", 1, 3},
        ErrorCase{std::string("\"a\x01\""),
                  "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        ErrorCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1,
                  3},
        ErrorCase{"\"a\n", "control character (\\u0000-\\u001F) found while parsing a string", 1,
                  3},
        ErrorCase{"[\n", "EOF while parsing a list", 2, 0},
        ErrorCase{"[1] x", "trailing characters", 1, 5},
        ErrorCase{"{} {}", "trailing characters", 1, 4}, ErrorCase{"01", "invalid number", 1, 2},
        ErrorCase{"-", "EOF while parsing a value", 1, 1}, ErrorCase{"-a", "invalid number", 1, 2},
        ErrorCase{"1.", "EOF while parsing a value", 1, 2},
        ErrorCase{"1.e3", "invalid number", 1, 3},
        ErrorCase{"1e+", "EOF while parsing a value", 1, 3},
        ErrorCase{"[1e400]", "number out of range", 1, 6},
        ErrorCase{"-1e400", "number out of range", 1, 6},
        ErrorCase{"tru", "EOF while parsing a value", 1, 3},
        ErrorCase{"trux", "expected ident", 1, 4}, ErrorCase{"nul1", "expected ident", 1, 4},
        ErrorCase{"@", "expected value", 1, 1}, ErrorCase{"[+1]", "expected value", 1, 2},
        ErrorCase{"'a'", "expected value", 1, 1}, ErrorCase{"[\n1,\n]", "trailing comma", 3, 1},
        ErrorCase{"{\n\"a\" 1}", "expected `:`", 2, 5},
        ErrorCase{"\"\\ud800\"", "unexpected end of hex escape", 1, 8},
        ErrorCase{"\"\\ud800\\n\"", "unexpected end of hex escape", 1, 9},
        ErrorCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        ErrorCase{"\"\\udc00\"", "lone trailing surrogate in hex escape", 1, 7},
        ErrorCase{"\"\\u12g4\"", "invalid escape", 1, 6},
        ErrorCase{"\"\\u12", "EOF while parsing a string", 1, 5},
        ErrorCase{std::string("\"\xff\""), "invalid unicode code point", 1, 2},
        ErrorCase{std::string("\"a\xed\xa0\x80\""), "invalid unicode code point", 1, 3},
        ErrorCase{std::string("\"\xc3\""), "invalid unicode code point", 1, 2},
        ErrorCase{std::string("\xef\xbb\xbf{}"), "expected value", 1, 1}));

// message() appends " at line L column C" to the description; column 8 here is the `}` right after
// the trailing comma.
TEST(ReaderErrors, MessageFormat) {
  const json::ParseResult r = json::parse("{\"a\":1,}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "trailing comma at line 1 column 8");
}

// Integers that fit uint64 stay unsigned, even "-0"; negatives that fit int64 are signed; one past
// either bound becomes a double. A fraction or exponent always gives a double, even for a whole
// value like "1e3". Kind is checked separately, so a wrong kind fails whatever value equality does
// across kinds.
TEST(ReaderNumbers, IntegersStayIntegersOthersBecomeDoubles) {
  struct Case {
    const char* text;
    json::Value expected;
  };
  // "1e-400" underflows to 0.0 and is accepted, while the 1e400 cases in the error table are
  // refused as out of range. The 30-digit integer rounds to the nearest double.
  const Case cases[] = {
      {"0", json::Value(std::uint64_t{0})},
      {"-0", json::Value(std::uint64_t{0})},
      {"18446744073709551615", json::Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", json::Value(18446744073709551616.0)},
      {"-5", json::Value(std::int64_t{-5})},
      {"-9223372036854775808", json::Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", json::Value(-9223372036854775809.0)},
      {"1.0", json::Value(1.0)},
      {"1e3", json::Value(1000.0)},
      {"1E+3", json::Value(1000.0)},
      {"-2.5e-3", json::Value(-0.0025)},
      {"1e-400", json::Value(0.0)},
      {"123456789012345678901234567890", json::Value(1.2345678901234568e29)},
  };
  for (const Case& c : cases) {
    const json::ParseResult r = json::parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r.value().kind(), c.expected.kind()) << c.text;
    EXPECT_EQ(r.value(), c.expected) << c.text;
  }
}

// -0.0 compares equal to 0.0, so only signbit shows the sign survived, even through underflow in
// "-1e-400". The integer "-0" above instead becomes unsigned 0.
TEST(ReaderNumbers, NegativeZeroDoubleKeepsItsSign) {
  for (const char* text : {"-0.0", "-0e5", "-1e-400"}) {
    const json::ParseResult r = json::parse(text);
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_TRUE(r.value().is_double()) << text;
    EXPECT_EQ(r.value().as_double(), 0.0) << text;
    EXPECT_TRUE(std::signbit(r.value().as_double())) << text;
  }
}

TEST(ReaderStrings, EscapesAndUtf8AreDecoded) {
  const json::ParseResult r =
      json::parse("\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\ud83d\\ude00 \xc3\xa9\"");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().as_string(), std::string("q\"b\\s/\b\f\n\r\t") + std::string(1, '\0') +
                                       "\xc3\xa9\xf0\x9f\x98\x80 \xc3\xa9");
}

// The later "a" replaces the earlier one even though its type changes from number to array. Inside
// "b", the later null replaces true. The expected object has two members, so a replaced key adds
// no entry.
TEST(ReaderObjects, LastDuplicateKeyWins) {
  const json::ParseResult r = json::parse(R"({"a":1,"b":{"x":true,"x":null},"a":[2]})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value(), json::Value(json::Object{
                           {"a", json::Value(json::Array{json::Value(2)})},
                           {"b", json::Value(json::Object{{"x", json::Value()}})},
                       }));
}

// Space, tab, CR and LF are accepted before the value, between every pair of tokens and after the
// value, without a trailing-characters error.
TEST(ReaderObjects, WhiteSpaceAroundEveryToken) {
  const json::ParseResult r = json::parse(" \t\r\n{ \"a\" : [ 1 , true ] , \"b\" : null } \n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().find("a")->as_array().size(), 2u);
  EXPECT_TRUE(r.value().find("b")->is_null());
}

// Each object level adds the five bytes {"k": so the n-th opening brace is at column (n-1)*5+1.
// With a limit of 128, the refused level 129 is reported at column 641; for arrays, at column 129.
std::string nested(std::size_t depth, bool objects) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += objects ? "{\"k\":" : "[";
  s += "0";
  for (std::size_t i = 0; i < depth; ++i) s += objects ? "}" : "]";
  return s;
}

// Exactly `limit` levels are accepted and limit+1 refused. Running both 127 and 128 catches an
// off-by-one in either direction.
TEST(ReaderDepth, LimitRefusesTheLevelPastIt) {
  for (const bool objects : {false, true}) {
    for (const std::size_t limit : {127u, 128u}) {
      const json::ReadOptions options{limit};
      EXPECT_TRUE(json::parse(nested(limit - 1, objects), options).ok());
      EXPECT_TRUE(json::parse(nested(limit, objects), options).ok()) << limit;
      const json::ParseResult r = json::parse(nested(limit + 1, objects), options);
      ASSERT_FALSE(r.ok()) << limit;
      EXPECT_EQ(r.error().description, "recursion limit exceeded");
      // The opening bracket of the refused level.
      EXPECT_EQ(r.error().column, objects ? limit * 5 + 1 : limit + 1);
    }
  }
}

// With default options, a million unclosed brackets must stop with the depth error rather than the
// end-of-input error, so the default limit is reached long before the text ends.
TEST(ReaderDepth, VeryDeepInputDoesNotOverflowTheStack) {
  const std::string deep(1'000'000, '[');
  const json::ParseResult r = json::parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().description, "recursion limit exceeded");
}

// A whole double such as 1e3 is shown as "1000.0". A string is shown quoted, with its quote and
// newline escaped again.
TEST(ReaderDescribe, ShortDescriptionOfUnexpectedValues) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"null", "unit value"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    const json::ParseResult r = json::parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(json::describe_unexpected(r.value()), c.description);
  }
}

}  // namespace
