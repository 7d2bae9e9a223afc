#include "external-sessions/src/main/jsonl.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/tests/json_test_suite.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;

// Every result of reading `path` to its end, lines as text and failures as markers.
std::vector<std::string> read_all(const std::string& path) {
  std::optional<LineReader> reader = LineReader::open(path);
  EXPECT_TRUE(reader);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    LineRead r = reader->next();
    switch (r.status) {
      case LineRead::Status::End:
        return out;
      case LineRead::Status::Line:
        out.emplace_back(r.line);
        break;
      case LineRead::Status::InvalidUtf8:
        out.push_back("<" + r.error_text() + ">");
        break;
      case LineRead::Status::ReadError:
        out.push_back("<" + r.error_text() + ">");
        return out;
    }
  }
  return out;
}

TEST(LineReader, SplitsLines) {
  FixtureHome home;
  const std::string long_line(3 * kReadBufferSize + 17, 'x');
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\r\nb\r", {"a\r", "b\r"}},  // only a carriage return right before a line feed goes
      {"\n\n", {"", ""}},
      {"x\n" + long_line + "\r\ny", {"x", long_line, "y"}},
      {"ok\n\xff\xfe\nnext\n\xe2\x82",
       {"ok", "<stream did not contain valid UTF-8>", "next",
        "<stream did not contain valid UTF-8>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(home.write("f", c.content)), c.lines) << c.content.substr(0, 40);
  }
}

TEST(LineReader, OpenAndReadFailures) {
  FixtureHome home;
  int error = 0;
  EXPECT_FALSE(LineReader::open(home.at("missing"), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(read_all(home.mkdir("folder")),
            std::vector<std::string>{"<Is a directory (os error 21)>"});
}

// The fast parser and the exact reader must agree on every text: the same verdict, the same
// value, and (through the fallback) the same error text.
void expect_agreement(LineParser& parser, const std::string& text, const std::string& label) {
  LineParse fast = parser.parse(text);
  json::ParseResult exact = json::parse(text, json::ReadOptions{128});
  ASSERT_EQ(fast.ok, exact.ok) << label;
  if (exact.ok) {
    EXPECT_TRUE(fast.value == exact.value) << label;
  } else {
    EXPECT_EQ(fast.error, exact.error.message()) << label;
  }
}

TEST(LineParser, AgreesWithTheExactReaderOnTheConformanceCases) {
  LineParser parser;
  const std::vector<json_test_suite::Case> cases = json_test_suite::cases();
  ASSERT_EQ(cases.size(), json_test_suite::kCaseCount)
      << "conformance cases missing or incomplete at " << json_test_suite::folder();
  for (const json_test_suite::Case& c : cases) {
    expect_agreement(parser, c.text, c.name);
    // The same text on one line, as a transcript line would hold it.
    std::string one_line = c.text;
    for (char& ch : one_line) {
      if (ch == '\n' || ch == '\r') ch = ' ';
    }
    expect_agreement(parser, one_line, c.name + " (one line)");
  }
}

TEST(LineParser, AgreesWithTheExactReaderOnGeneratedLines) {
  std::vector<std::string> lines = {
      // Numbers at the edges of the integer types and of doubles.
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "9223372036854775807",
      "9223372036854775808",
      "-0",
      "-0.0",
      "0",
      "-0e5",
      "1E2",
      "1e400",
      "-1e400",
      "1e-400",
      "0.1",
      "123456789012345678901234567890",
      "[1.7976931348623157e308, 5e-324, 2.2250738585072014e-308]",
      // Repeated keys: the last one wins, at every level.
      R"({"a":1,"a":2,"b":{"c":1,"c":[3]}})",
      R"({"type":"user","type":"assistant"})",
      // Surrogates: pairs, lone leading and trailing ones, upper- and lower-case escapes.
      R"("\ud83d\ude00")",
      R"("\uD83D\uDE00")",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800x")",
      R"("\ud800\u0041")",
      R"(["\uDBFF\uDFFF", "\u00e9"])",
      // Control characters: allowed between tokens, not inside strings.
      "\t[1,\t2]\t",
      "\"a\tb\"",
      "\"a\x01\"",
      "[\"\\u0000\"]",
      "{\"a\":1}\r",
      "\x0b[]",
      // Trailing text, empty input, and other malformed lines.
      "{} {}",
      "",
      "  ",
      "[1,]",
      "{\"a\"}",
      "nul",
      "[1] x",
      "\"\xc3\xa9\"",
      "{\"a\":1,}",
  };
  // Nesting around the limit of 128 levels.
  for (int depth : {1, 127, 128, 129, 1000, 5000}) {
    lines.push_back(std::string(depth, '[') + std::string(depth, ']'));
    std::string object;
    for (int i = 0; i < depth; ++i) object += "{\"k\":";
    object += "1" + std::string(depth, '}');
    lines.push_back(object);
  }
  LineParser parser;
  for (const std::string& line : lines) expect_agreement(parser, line, line.substr(0, 60));
}

TEST(LineParser, HugeLineParses) {
  std::string text = "{\"t\":\"" + std::string(20 << 20, 'x') + "\"}";
  LineParser parser;
  LineParse r = parser.parse(text);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.find("t")->as_string().size(), std::size_t{20} << 20);
}

}  // namespace
}  // namespace sessions
