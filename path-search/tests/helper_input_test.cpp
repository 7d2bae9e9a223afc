#include <gtest/gtest.h>

#include <string>

#include "common/tests/double_texts.h"
#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

std::string report(const std::string& message, const std::string& cause) {
  return "Error: " + message + "\n\nCaused by:\n    " + cause + "\n";
}

// Removes the " at line 1 column N" of a decode error so the table can state the rest exactly.
std::string without_position(std::string text) {
  std::size_t at = text.rfind(" at line 1 column ");
  std::size_t end = text.find('\n', at);
  if (at != std::string::npos && end != std::string::npos) text.erase(at, end - at);
  return text;
}

TEST(HelperInput, FatalLinesStopWithReport) {
  const std::string stop = R"({"method":"stop","params":{"sessionId":"x"}})";
  struct Case {
    std::string input;
    std::string stderr_text;
  };
  const Case cases[] = {
      // Blank lines of every kind of white space are skipped; the first other line decides.
      {"\n \t\n\r\n\x0B\x0C\n\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n" + stop + "\n[]\n",
       report("failed to decode request: []",
              "invalid length 0, expected adjacently tagged enum Request")},
      // Invalid UTF-8 is fatal, also on a line that would be blank.
      {stop + "\n  \xFF\n", report("failed reading stdin", "stream did not contain valid UTF-8")},
      {stop + "\n\xC3", report("failed reading stdin", "stream did not contain valid UTF-8")},
      // The line end is a line feed with one carriage return before it; other ones stay.
      {"[]\r\n", report("failed to decode request: []",
                        "invalid length 0, expected adjacently tagged enum Request")},
      {"[]\r", report("failed to decode request: []\r",
                      "invalid length 0, expected adjacently tagged enum Request")},
      {"[]\r\r\n", report("failed to decode request: []\r",
                          "invalid length 0, expected adjacently tagged enum Request")},
      // A byte-order mark or a no-break space in front of a request is not blank and not JSON.
      {"\xEF\xBB\xBF" + stop + "\n",
       report("failed to decode request: \xEF\xBB\xBF" + stop, "expected value")},
      {"\xC2\xA0" + stop + "\n",
       report("failed to decode request: \xC2\xA0" + stop, "expected value")},
      // The line is reported untrimmed.
      {" {\"method\":\"stop\"} \n",
       report("failed to decode request:  {\"method\":\"stop\"} ", "missing field `params`")},
      {start_line("s1", {}),
       report("failed to start session s1", "at least one search directory is required")},
      // A number that no double can hold is fine in a member that is skipped, not in a field.
      {R"({"id":1e400,"method":"stop","params":{"sessionId":"s"}})"
       "\n"
       R"({"params":{"sessionId":"s","limit":-1e400},"method":"stop","id":)" +
           std::string(400, '9') + "}\n" + R"({"method":"stop","params":{"sessionId":1e400}})" +
           "\n",
       report(R"(failed to decode request: {"method":"stop","params":{"sessionId":1e400}})",
              "number out of range")},
  };
  for (const Case& c : cases) {
    HelperProcess helper;
    helper.send(c.input);
    EXPECT_EQ(helper.finish(), 1) << c.input;
    EXPECT_EQ(without_position(helper.stderr_text()), c.stderr_text) << c.input;
  }
}

// The report of a double where a text is expected gives the double in its one text.
TEST(HelperInput, FloatingPointInTheReportInItsOneText) {
  for (const json_testing::DoubleText& row : json_testing::kDoubleTexts) {
    const std::string line = R"({"method":"update","params":{"sessionId":"s","query":)" +
                             std::string(row.literal) + "}}";
    HelperProcess helper;
    helper.send(line + "\n");
    EXPECT_EQ(helper.finish(), 1) << line;
    EXPECT_EQ(
        without_position(helper.stderr_text()),
        report("failed to decode request: " + line,
               std::string("invalid type: floating point `") + row.text + "`, expected a string"));
  }
}

// A "start" without roots ends the helper even when sessions run, including the one it replaces.
TEST(HelperInput, StartWithoutRootsEndsRunningSessions) {
  TempTree tree;
  tree.add("a.txt");
  HelperProcess helper;
  helper.send(start_line("s1", {tree.root()}));
  helper.send(start_line("s2", {tree.root()}));
  helper.send(start_line("s1", {}));
  EXPECT_EQ(helper.finish(), 1);
  EXPECT_EQ(helper.stderr_text(),
            report("failed to start session s1", "at least one search directory is required"));
}

TEST(HelperInput, EndOfInputExitsZero) {
  struct Case {
    bool stdin_closed;
    std::string input;
  };
  const Case cases[] = {{true, ""},
                        {false, ""},
                        {false, "\n\n  \r\n"},
                        {false, update_line("nobody", "q") + stop_line("nobody")}};
  for (const Case& c : cases) {
    HelperProcess::Options options;
    options.stdin_closed = c.stdin_closed;
    HelperProcess helper(options);
    helper.send(c.input);
    helper.close_stdin();
    EXPECT_EQ(helper.next_line(), std::nullopt) << c.input;
    EXPECT_EQ(helper.finish(), 0) << c.input;
    EXPECT_EQ(helper.stderr_text(), "") << c.input;
  }
}

// Standard output whose reader has gone: writes fail, and the helper goes on until its input ends.
TEST(HelperInput, ClosedOutputDoesNotEndTheHelper) {
  TempTree tree;
  tree.add_all({"a.txt", "b/c.txt"});
  HelperProcess::Options options;
  options.stdout_unread = true;
  HelperProcess helper(options);
  for (int i = 0; i < 5; ++i) {
    helper.send(start_line("s" + std::to_string(i), {tree.root()}));
    helper.send(update_line("s" + std::to_string(i), "c"));
  }
  // A bad line after the sessions' output: the report proves the helper was still running.
  ::usleep(300 * 1000);
  helper.send("[]\n");
  EXPECT_EQ(helper.finish(), 1);
  EXPECT_EQ(without_position(helper.stderr_text()),
            report("failed to decode request: []",
                   "invalid length 0, expected adjacently tagged enum Request"));
}

// A reader that stops reading leaves a long line blocked in the middle; the end of input still
// ends the helper with status 0.
TEST(HelperInput, EndOfInputWhileOutputIsNotRead) {
  TempTree tree;
  const std::string long_name(200, 'x');
  for (int f = 0; f < 400; ++f) tree.add(long_name + "/" + long_name + std::to_string(f));
  HelperProcess helper;
  // Sixteen lines of about 20 KiB at the least: far more than a pipe holds.
  for (int s = 0; s < 16; ++s) {
    helper.send(start_line("s" + std::to_string(s), {tree.root()}));
    helper.send(update_line("s" + std::to_string(s), " "));
  }
  // Once the pipe holds this much, the next line cannot go out whole.
  for (int i = 0; i < 6000 && helper.unread_output() < 48 * 1024; ++i) ::usleep(10 * 1000);
  ASSERT_GE(helper.unread_output(), 48u * 1024);
  EXPECT_EQ(helper.exit_without_reading(60), 0);
}

}  // namespace
}  // namespace pathsearch_helper::testing
