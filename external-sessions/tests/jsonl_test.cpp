#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json/reader.h"
#include "common/platform/os_error.h"
#include "common/tests/json_test_suite.h"
#include "common/text/utf8.h"
#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/sessions/entry.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;

// Every result of reading `path` to its end, lines as text and failures as markers; through
// `buffer` when one is given.
std::vector<std::string> read_all(const std::string& path, ReadBuffer* buffer = nullptr) {
  std::optional<LineReader> reader = LineReader::open(path, nullptr, LineReaderOptions{buffer});
  EXPECT_TRUE(reader);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    RawLine r = reader->next();
    switch (r.status) {
      case RawLine::Status::End:
        return out;
      case RawLine::Status::Line:
        out.emplace_back(r.line);
        break;
      case RawLine::Status::InvalidUtf8:
        out.push_back("<" + r.error_text() + ">");
        break;
      case RawLine::Status::ReadError:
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
    EXPECT_EQ(read_all(home.add("f", c.content)), c.lines) << c.content.substr(0, 40);
  }
}

// A last line without a line feed that is longer than the buffer, and so is read in several
// fills: it is one line wherever it ends, also exactly where a full fill of the buffer ends (the
// read after it finds the end of the file with the whole line still pending).
TEST(LineReader, LastLineLongerThanTheBufferEndingAnywhere) {
  FixtureHome home;
  ReadBuffer small(16);
  struct Case {
    std::string content;
    ReadBuffer* buffer;  // nothing: the reader's own
    std::vector<std::string> lines;
  };
  const std::string x32(32, 'x');
  const std::string x46(46, 'x');
  const std::string x16k(2 * kReadBufferSize, 'x');
  const std::string x33(33, 'x');
  const Case cases[] = {
      {x32, &small, {x32}},               // two full fills
      {"a\n" + x46, &small, {"a", x46}},  // begun behind a line, ends part-way
      {"a\n" + x32, &small, {"a", x32}},  // begun behind a line, ends on a full fill
      {x16k, nullptr, {x16k}},            // two fills of the reader's own buffer
      {x33, &small, {x33}},               // one byte into a third fill
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(home.add("f", c.content), c.buffer), c.lines)
        << c.content.size() << " bytes";
  }
}

TEST(LineReader, OpenAndReadFailures) {
  FixtureHome home;
  int error = 0;
  EXPECT_FALSE(LineReader::open(home.path("missing"), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(read_all(home.add("folder/")),
            std::vector<std::string>{"<Is a directory (os error 21)>"});
}

// What the rules read of a line through the in-place view agrees with what they read of the
// exact reader's value: the text, and each provider's entry.
void expect_same_reading(const LineValue& view, const json::Value& exact,
                         const std::string& label) {
  EXPECT_EQ(first_text(view), first_text(exact)) << label;
  for (Provider provider : kAllProviders) {
    std::optional<TranscriptEntry> entry = transcript_entry(provider, exact);
    std::optional<std::string_view> role = entry_role(provider, view);
    ASSERT_EQ(role.has_value(), entry.has_value()) << label;
    if (!entry) continue;
    EXPECT_EQ(*role, entry->role) << label;
    EXPECT_EQ(entry_text(provider, view), entry->text) << label;
  }
}

// The fast parser and the exact reader must agree on every text: the same verdict, the same
// value, and (through the fallback) the same error text; so must the in-place parse, whether the
// text lies in a padded buffer or not, and the value kept of it; a text that is not UTF-8 is a
// read problem there.
void expect_agreement(LineParser& parser, const std::string& text, const std::string& label) {
  common::Result<json::Value> fast = parser.parse(text);
  json::ParseResult exact = json::parse(text, json::ReadOptions{128});
  ASSERT_EQ(fast.ok(), exact.ok()) << label;
  if (exact.ok()) {
    EXPECT_TRUE(fast.value() == exact.value()) << label;
  } else {
    EXPECT_EQ(fast.error(), exact.error().message()) << label;
  }
  std::string padded = text + std::string(kLinePadding, 'x');
  for (bool in_buffer : {false, true}) {
    common::Result<LineValue, LineError> in_place =
        in_buffer ? parser.parse_in_place(std::string_view(padded).substr(0, text.size()), true)
                  : parser.parse_in_place(text, false);
    ASSERT_EQ(in_place.ok(), exact.ok()) << label;
    if (exact.ok()) {
      expect_same_reading(in_place.value(), exact.value(), label);
      // The value kept of the line read in place is the exact reader's, whichever parser read
      // it and whatever the parser read before.
      common::Result<json::Value> kept = parser.take_value(in_place.value(), text);
      ASSERT_TRUE(kept.ok()) << label;
      EXPECT_TRUE(kept.value() == exact.value()) << label;
    } else if (!text::is_valid_utf8(text)) {
      EXPECT_EQ(in_place.error().kind, LineError::Kind::InvalidUtf8) << label;
      EXPECT_EQ(in_place.error().text, platform::kInvalidUtf8Message) << label;
    } else {
      EXPECT_EQ(in_place.error().kind, LineError::Kind::InvalidJson) << label;
      EXPECT_EQ(in_place.error().text, exact.error().message()) << label;
    }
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
      R"({"message":{"role":"user","content":"a"},"message":{"role":"assistant","content":"b"}})",
      R"({"kind":"Prompt","data":"x","kind":"ToolResults"})",
      R"({"payload":{"role":"user","text":" a ","text":"  "}})",
      R"({"text":"","data":"d","text":[" t "]})",
      // Lines made for each provider's rules.
      R"({"type":"tool_result","message":{"role":"x","content":[{"text":"a"},{"content":"b"}]}})",
      R"({"type":"queue-operation","content":"q"})",
      R"({"payload":{"type":"custom_tool_call","input":"i"},"timestamp":1})",
      R"({"kind":"SomeToolKind","data":{"content":["a",{"text":"b"},1,null]}})",
      R"("  just a string  ")",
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
  // Nesting around the limit of 128 levels, in arrays, objects and both, with the innermost level
  // empty or holding a value; and long flat lines, which hold as many brackets as a deep one.
  for (int depth : {1, 127, 128, 129, 130, 1000, 5000}) {
    lines.push_back(std::string(depth, '[') + std::string(depth, ']'));
    std::string object;
    for (int i = 0; i < depth; ++i) object += "{\"k\":";
    object += "1" + std::string(depth, '}');
    lines.push_back(object);
    std::string mixed;
    for (int i = 0; i < depth - 1; ++i) mixed += i % 2 == 0 ? "[" : "{\"k\":";
    mixed += depth % 2 == 0 ? "{}" : "[]";
    for (int i = depth - 2; i >= 0; --i) mixed += i % 2 == 0 ? "]" : "}";
    lines.push_back(mixed);
  }
  std::string flat = "[";
  for (int i = 0; i < 500; ++i) flat += "[1],";
  lines.push_back(flat + "[]]");
  LineParser parser;
  for (const std::string& line : lines) expect_agreement(parser, line, line.substr(0, 60));
}

TEST(LineParser, HugeLineParses) {
  std::string text = "{\"t\":\"" + std::string(20 << 20, 'x') + "\"}";
  LineParser parser;
  common::Result<json::Value> r = parser.parse(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().find("t")->as_string().size(), std::size_t{20} << 20);
}

// Lines of every size in turn, read in place: the fast parser grows for long lines and starts
// small again after them, and lines past its limit go to the exact reader; each value is whole.
TEST(LineParser, InPlaceLinesOfEverySize) {
  LineParser parser;
  for (std::size_t size : {10u, 3u << 20, 100u, 9u << 20, 70000u, 5u}) {
    std::string text = "{\"t\":\"" + std::string(size, 'x') + "\",\"n\":[1,{\"a\":null}]}";
    common::Result<LineValue, LineError> r = parser.parse_in_place(text, false);
    ASSERT_TRUE(r.ok()) << size;
    EXPECT_EQ(r.value().member("t").as_string().size(), size);
    bool saw_object = false;
    r.value().member("n").for_each_element(
        [&](const LineValue& e) { saw_object |= e.is_object(); });
    EXPECT_TRUE(saw_object) << size;
  }
}

// A worker's reader: lines that do not fit its buffer, the offset of each next line, reading on
// from an offset, and lines handed on unchecked for a caller that checks them itself.
TEST(LineReader, BorrowedBufferOffsetsAndUncheckedLines) {
  FixtureHome home;
  const std::string long_line(100, 'y');
  const std::string path = home.add("f", "a\n" + long_line + "\r\n\xff\xfe\n\nlast");
  ReadBuffer small(16);
  std::optional<LineReader> reader =
      LineReader::open(path, nullptr, LineReaderOptions{&small, 0, false});
  ASSERT_TRUE(reader);
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (RawLine r = reader->next(); r.status != RawLine::Status::End; r = reader->next()) {
    ASSERT_EQ(r.status, RawLine::Status::Line);
    lines.emplace_back(std::string(r.line), reader->offset());
  }
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"a", 2}, {long_line, 104}, {"\xff\xfe", 107}, {"", 108}, {"last", 112}};
  EXPECT_EQ(lines, expected);
  // From the offset of line 3 on, the lines are those from line 3 on.
  std::optional<LineReader> rest = LineReader::open(path, nullptr, LineReaderOptions{&small, 104});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->next().status, RawLine::Status::InvalidUtf8);  // checked by default
  EXPECT_EQ(rest->next().line, "");
  EXPECT_EQ(rest->next().line, "last");
  EXPECT_EQ(rest->next().status, RawLine::Status::End);
}

// Large lines are held by one reader at a time: a second reader that meets one waits until the
// first has read on past its own.
TEST(LineReaderConcurrency, OneLargeLineAtATime) {
  FixtureHome home;
  const std::string large(3 << 20, 'x');
  const std::string first = home.add("a", "small\n" + large + "\nend\n");
  const std::string second = home.add("b", "small\n" + large + "\nend\n");
  std::optional<LineReader> a = LineReader::open(first);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->next().line, "small");
  EXPECT_EQ(a->next().line.size(), large.size());  // held

  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread other([&] {
    std::optional<LineReader> b = LineReader::open(second);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->next().line, "small");
    started = true;
    EXPECT_EQ(b->next().line.size(), large.size());
    done = true;
    EXPECT_EQ(b->next().line, "end");
  });
  while (!started) std::this_thread::yield();
  // However long the other reader is given, it cannot hold its large line while this one does.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  EXPECT_EQ(a->next().line, "end");
  other.join();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace sessions
