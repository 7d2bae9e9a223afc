// The helper program run as the host application runs it: command line, HOME, one document.
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;
using testing::run_helper;

// Errors exit with 2 and write only to standard error; help and version exit with 0 and write only
// to standard output. The limit cases reject a negative value, a fraction, an empty value, a
// padded value and one more than the largest 64-bit unsigned value.
TEST(HelperCommandLine, ErrorsHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool to_stdout;
    std::string must_contain;  // in the stream written to
  };
  const Case cases[] = {
      {{}, 2, false, "Usage: zorvelqovas-external-sessions"},
      {{"scan", "--provider", "Codex"}, 2, false, "[possible values: codex, claude, kiro]"},
      {{"scan", "--provider=Claude Code"}, 2, false, "Claude Code"},
      {{"scan", "--limit", "-1"}, 2, false, "--limit"},
      {{"scan", "--limit", "1.5"}, 2, false, "1.5"},
      {{"scan", "--limit", ""}, 2, false, "--limit"},
      {{"scan", "--limit", " 1"}, 2, false, "--limit"},
      {{"scan", "--limit", "18446744073709551616"}, 2, false, "18446744073709551616"},
      {{"scan", "--version"}, 2, false, "--version"},
      {{"scan", "extra"}, 2, false, "extra"},
      {{"list"}, 2, false, "list"},
      {{"search"}, 2, false, "QUERY"},
      {{"load", "--provider", "codex"}, 2, false, "--source-path"},
      {{"load", "--source-path", "/x"}, 2, false, "--provider"},
      {{"--version"}, 0, true, "zorvelqovas-external-sessions 0.1.0\n"},
      {{"-V"}, 0, true, "zorvelqovas-external-sessions 0.1.0\n"},
      {{"help"}, 0, true, "scan"},
      {{"help", "scan"}, 0, true, "--limit <LIMIT>"},
      {{"help", "help"}, 0, true, "\nUsage: zorvelqovas-external-sessions help [COMMAND]...\n"},
      {{"help", "help", "scan"}, 2, false, "'scan'"},
      {{"search", "-h"}, 0, true, "<QUERY>"},
      {{"load", "--help"}, 0, true, "--source-path <SOURCE_PATH>"},
  };
  for (const Case& c : cases) {
    std::string label;
    // Brackets show empty and space-padded arguments that a plain join would hide in the failure
    // message.
    for (const std::string& a : c.args) label += "[" + a + "]";
    testing_support::Outcome r = run_helper(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    const std::string& written = c.to_stdout ? r.out : r.err;
    const std::string& silent = c.to_stdout ? r.err : r.out;
    EXPECT_NE(written.find(c.must_contain), std::string::npos) << label << "\n" << written;
    // The other stream must stay empty, so no message is ever written to both.
    EXPECT_EQ(silent, "") << label;
  }
}

TEST(HelperCommandLine, AcceptedLimitsAndProviders) {
  FixtureHome home;
  home.codex("a.jsonl", {testing::codex_message_line("user", "one", "T")});
  home.codex("b.jsonl", {testing::codex_message_line("user", "two", "T")});
  // A leading plus sign is accepted, and so are the joined and separate forms of the options. A
  // limit of 2 still returns both fixture sessions, and no limit returns them too.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"scan", "--limit=+7"}, {"scan", "--provider", "codex", "--limit", "2"}, {"scan"}}) {
    testing_support::Outcome r = run_helper(args, home.path());
    EXPECT_EQ(r.status, 0);
    json::ParseResult doc = json::parse(r.out);
    ASSERT_TRUE(doc.ok()) << r.out;
    EXPECT_EQ(doc.value().find("sessions")->as_array().size(), 2u);
  }
  // A zero limit, and a provider with no files, both give the empty document byte for byte,
  // trailing newline included.
  testing_support::Outcome zero = run_helper({"scan", "--limit", "0"}, home.path());
  EXPECT_EQ(zero.out, "{\"sessions\":[],\"diagnostics\":[]}\n");
  testing_support::Outcome claude_only = run_helper({"scan", "--provider", "claude"}, home.path());
  EXPECT_EQ(claude_only.out, "{\"sessions\":[],\"diagnostics\":[]}\n");
}

TEST(HelperScan, WholeDocument) {
  FixtureHome home;
  // The title turns the tab into a space but keeps the escaped quotes and backslash. The
  // unparseable second line becomes a diagnostic rather than a failure, and messageCount stays 1.
  home.claude("-w-app/s-9.jsonl", {testing::claude_line({.text = "Explain \"quotes\"\tand\\slashes",
                                                         .session_id = "s-9",
                                                         .cwd = "/w/app",
                                                         .timestamp = "2026-03-01T10:00:00Z",
                                                         .parent_uuid = "root"}),
                                   "{oops"});
  // A fixed file time lets modifiedAtEpoch be matched exactly.
  home.set_mtime(".claude/projects/-w-app/s-9.jsonl", 1767225600);
  testing_support::Outcome r = run_helper({"scan"}, home.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string source = home.path(".claude/projects/-w-app/s-9.jsonl");
  // Whole-text comparison pins member order, escaping and the null searchSnippet. The diagnostic's
  // "line" is the line within the file, while the message gives the position inside that one line.
  EXPECT_EQ(r.out,
            R"({"sessions":[{"provider":"claude","providerName":"Claude Code","sessionId":"s-9",)"
            R"("title":"Explain \"quotes\" and\\slashes","projectPath":"/w/app","sourcePath":")" +
                source +
                R"(","createdAt":"2026-03-01T10:00:00Z","updatedAt":"2026-03-01T10:00:00Z",)"
                R"("modifiedAtEpoch":1767225600,"messageCount":1,"hasToolActivity":false,)"
                R"("parseStatus":"ok","parseErrors":[],"parentSessionId":"root",)"
                R"("searchSnippet":null,"searchSnippets":[],"matchCount":0}],)"
                R"("diagnostics":[{"provider":"claude","sourcePath":")" +
                source +
                R"(","parser":"zorvelqovas-external-sessions-helper/0.1.0","line":2,)"
                R"("context":"jsonl","message":"key must be a string at line 1 column 2"}]})"
                "\n");
}

TEST(HelperScan, BadInputNeverFailsTheRun) {
  FixtureHome home;
  home.codex("ok.jsonl", {testing::codex_message_line("user", "fine", "T")});
  home.codex(
      "bad\xff"
      "name.jsonl",
      {"\xff\xfe", "[" + std::string(200, '[')});
  // A dangling link and a link back to the sessions folder sit beside the good file. Neither may
  // stop the scan, and the looping link must not lead to a second walk of the folder.
  home.link(".codex/sessions/dangling.jsonl", home.path("nowhere"));
  home.link(".codex/sessions/loop", home.path(".codex/sessions"));
  // 30 << 20 puts over 30 MiB into a single line.
  home.add(".codex/sessions/huge.jsonl", "{\"payload\":{\"role\":\"user\",\"content\":\"" +
                                             std::string(30 << 20, 'h') + "\"}}\n");
  home.kiro_metadata("k.json", "[1,");
  testing_support::Outcome r = run_helper({"scan"}, home.path());
  EXPECT_EQ(r.status, 0);
  json::ParseResult doc = json::parse(r.out);
  ASSERT_TRUE(doc.ok());
  // The Kiro metadata file plus the four Codex entries collected, damaged ones included; the loop
  // adds none.
  EXPECT_EQ(doc.value().find("sessions")->as_array().size(), 5u);
  std::vector<std::string> contexts;
  bool replaced_path = false;
  for (const json::Value& d : doc.value().find("diagnostics")->as_array()) {
    contexts.push_back(d.find("context")->as_string());
    // The invalid byte in the file name comes out as a replacement character in sourcePath.
    if (d.find("sourcePath")->as_string().find("bad\uFFFDname.jsonl") != std::string::npos) {
      replaced_path = true;
    }
  }
  // Sorted because only the set of contexts is checked here, not their order; each of the four
  // appears exactly once.
  std::sort(contexts.begin(), contexts.end());
  EXPECT_EQ(contexts, (std::vector<std::string>{"jsonl", "metadata", "open", "read"}));
  EXPECT_TRUE(replaced_path);

  // With HOME unset the run still succeeds and prints the empty document.
  testing_support::Outcome no_home = run_helper({"scan"}, std::nullopt);
  EXPECT_EQ(no_home.status, 0);
  EXPECT_EQ(no_home.out, "{\"sessions\":[],\"diagnostics\":[]}\n");
}

TEST(HelperScan, OutputFailures) {
  FixtureHome home;
  home.codex("a.jsonl", {testing::codex_message_line("user", "x", "T")});
  // DevFull makes the final write of the document fail, which gives exit 1 and the cause chain on
  // standard error.
  testing_support::Outcome full =
      run_helper({"scan"}, home.path(), testing_support::Output::DevFull);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(
      full.err,
      "Error: write JSON response\n\nCaused by:\n    No space left on device (os error 28)\n");
  // Closed at start, standard output is opened on /dev/null: the document goes nowhere, fine.
  testing_support::Outcome closed =
      run_helper({"scan"}, home.path(), testing_support::Output::Closed);
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(closed.err, "");
}

}  // namespace
}  // namespace sessions
