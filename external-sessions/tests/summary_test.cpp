#include "external-sessions/src/main/summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::ClaudeLine;
using testing::FixtureHome;

TEST(TitleFromText, Table) {
  const std::string eighty(80, 'x');
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"two\n\n  words", "two words"},
      {"  \t lead and trail \u3000", "lead and trail"},
      {eighty, eighty},
      {eighty + "y", eighty + "\u2026"},
      // Characters, not bytes: 81 two-byte letters are cut after the 80th.
      {[] {
         std::string s;
         for (int i = 0; i < 81; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
      // Words past the cut are left unread; the cut falls the same.
      {"x " + eighty + " " + std::string(5000, 'z'), "x " + eighty.substr(0, 78) + "\u2026"},
      {eighty + " \n " + std::string(5000, ' '), eighty},
      {eighty.substr(0, 79) + "  \t y", eighty.substr(0, 79) + " \u2026"},
      // White space inside the first 80 characters collapses before counting.
      {std::string(40, 'a') + "     \n\n   " + std::string(39, 'b'),
       std::string(40, 'a') + " " + std::string(39, 'b')},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(title_from_text(c.text), c.expected) << c.text;
}

TEST(FinalizeSummary, TitleAndUpdatedAtFallbacks) {
  struct Case {
    std::string title;
    std::string project_path;
    std::string expected;
  };
  const Case cases[] = {
      {"", "/src/work/app/", "app session"},  {"", "/src/work/app", "app session"},
      {"  ", "/", "External session"},        {"", ".", "External session"},
      {"", "/a/..", "External session"},      {"", "", "External session"},
      {" kept as is ", "/x", " kept as is "},
  };
  for (const Case& c : cases) {
    ExternalSessionSummary s;
    s.title = c.title;
    s.project_path = c.project_path;
    s.created_at = "C";
    EXPECT_EQ(finalize_summary(s).title, c.expected) << c.project_path;
    EXPECT_EQ(finalize_summary(s).updated_at, "C");
  }
  ExternalSessionSummary with_errors;
  with_errors.parse_errors.push_back(
      diagnostic(Provider::Codex, "/p", 1, kContextRead, std::string(kMessageLineUnreadable)));
  EXPECT_EQ(finalize_summary(with_errors).parse_status, "warning");
  EXPECT_EQ(finalize_summary(ExternalSessionSummary{}).parse_status, "ok");
}

TEST(SummarizeSession, CodexRollout) {
  FixtureHome home;
  std::string path = home.codex(
      "2026/03/rollout-a.jsonl",
      {
          R"({"timestamp":"","type":"event_msg","payload":{"type":"token_count"}})",
          testing::codex_meta_line("sess-1", "/src/app", "2026-03-01T10:00:00Z"),
          testing::codex_message_line("user", "  # AGENTS.md instructions\nbe nice", "T2"),
          testing::codex_message_line("user", "Fix   the\n\n  parser", "T3"),
          testing::codex_tool_line("total 0", "T4"),
          R"({"timestamp":5,"type":"event_msg","payload":{"type":"agent_message"}})",
      });
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = summarize_session(Provider::Codex, path, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(s.provider, "codex");
  EXPECT_EQ(s.provider_name, "Codex");
  EXPECT_EQ(s.session_id, "sess-1");
  EXPECT_EQ(s.project_path, "/src/app");
  EXPECT_EQ(s.title, "Fix the parser");
  EXPECT_EQ(s.created_at, "2026-03-01T10:00:00Z");
  EXPECT_EQ(s.updated_at, "T4");
  EXPECT_EQ(s.message_count, 3u);
  EXPECT_TRUE(s.has_tool_activity);
  EXPECT_EQ(s.source_path, path);
  EXPECT_FALSE(s.parent_session_id);
}

TEST(SummarizeSession, CodexWithoutMetaUsesStemAndFallbackTitle) {
  FixtureHome home;
  std::string path =
      home.codex("rollout-x.y.jsonl", {testing::codex_message_line("assistant", "hello", "")});
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = summarize_session(Provider::Codex, path, diagnostics);
  EXPECT_EQ(s.session_id, "rollout-x.y");
  EXPECT_EQ(s.project_path, "");
  EXPECT_EQ(s.title, "External session");
  EXPECT_EQ(s.created_at, "");
  EXPECT_EQ(s.updated_at, "");
}

TEST(SummarizeSession, ClaudeProject) {
  FixtureHome home;
  ClaudeLine first{.text = "first question", .uuid = "u1"};
  ClaudeLine second{.type = "assistant",
                    .role = "assistant",
                    .text = "answer",
                    .timestamp = "",
                    .parent_uuid = "u1",
                    .uuid = "u2"};
  ClaudeLine third{.text = "second question",
                   .cwd = "/other",
                   .timestamp = "T9",
                   .parent_uuid = "",
                   .uuid = "u3"};
  std::string path =
      home.claude("-work-app/s-1.jsonl", {
                                             testing::claude_queue_line("queued"),
                                             testing::claude_line(first),
                                             testing::claude_line(second),
                                             testing::claude_tool_use_line("s-1"),
                                             testing::claude_tool_result_line("s-1", "file list"),
                                             testing::claude_line(third),
                                             "",
                                             "   ",
                                         });
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = summarize_session(Provider::Claude, path, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(s.session_id, "s-1");
  EXPECT_EQ(s.project_path, "/other");
  EXPECT_EQ(s.title, "first question");
  EXPECT_EQ(s.created_at, "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(s.updated_at, "T9");
  EXPECT_EQ(s.parent_session_id, "u1");  // the empty parentUuid of the last line is passed over
  EXPECT_EQ(s.message_count, 5u);
  EXPECT_TRUE(s.has_tool_activity);

  // A later ai-title line replaces the title taken from a user message.
  home.claude("-work-app/s-2.jsonl",
              {testing::claude_line(first), testing::claude_ai_title_line("s-2", "  AI   title ")});
  s = summarize_session(Provider::Claude, home.at(".claude/projects/-work-app/s-2.jsonl"),
                        diagnostics);
  EXPECT_EQ(s.title, "AI title");
  EXPECT_EQ(s.session_id, "s-2");
}

TEST(SummarizeSession, ClaudeEmptySessionIdReplacesStem) {
  FixtureHome home;
  ClaudeLine line{.text = "q", .session_id = ""};
  std::string path = home.claude("p/stem.jsonl", {testing::claude_line(line)});
  std::vector<ParseDiagnostic> diagnostics;
  EXPECT_EQ(summarize_session(Provider::Claude, path, diagnostics).session_id, "");
}

TEST(SummarizeSession, TimestampsTakeFirstNonEmptyAndLast) {
  FixtureHome home;
  auto line = [](std::string ts) { return R"({"timestamp":)" + ts + R"(,"payload":{}})"; };
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = summarize_session(
      Provider::Codex, home.codex("a.jsonl", {line(R"("")"), line(R"("A")"), line(R"("B")")}),
      diagnostics);
  EXPECT_EQ(s.created_at, "A");
  EXPECT_EQ(s.updated_at, "B");
  s = summarize_session(Provider::Codex,
                        home.codex("b.jsonl", {line(R"("A")"), line("12"), line(R"("")")}),
                        diagnostics);
  EXPECT_EQ(s.created_at, "A");
  EXPECT_EQ(s.updated_at, "A");  // the last timestamp is empty: a copy of createdAt
}

TEST(SummarizeSession, ReadsOnlyTheFirst400Lines) {
  FixtureHome home;
  std::vector<std::string> lines;
  for (int i = 1; i <= 1000; ++i) {
    if (i == 450) {
      lines.push_back("{broken");
    } else {
      lines.push_back(testing::codex_message_line("assistant", "m" + std::to_string(i), "T"));
    }
  }
  lines[10] = "";  // blank lines count toward the 400
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s =
      summarize_session(Provider::Codex, home.codex("long.jsonl", lines), diagnostics);
  EXPECT_EQ(s.message_count, 399u);
  EXPECT_TRUE(diagnostics.empty());
}

TEST(SummarizeSession, LineProblemsBecomeDiagnostics) {
  FixtureHome home;
  std::string path = home.codex(
      "bad.jsonl", {testing::codex_message_line("user", "ok", "T"), "not json", "\xff\xfe{}", "[1,",
                    testing::codex_message_line("user", "after", "T")});
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = summarize_session(Provider::Codex, path, diagnostics);
  EXPECT_EQ(s.message_count, 2u);
  EXPECT_EQ(s.parse_status, "ok");
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0].context, "jsonl");
  EXPECT_EQ(diagnostics[0].line, 2u);
  EXPECT_EQ(diagnostics[0].message, "expected ident at line 1 column 2");
  EXPECT_EQ(diagnostics[1].context, "read");
  EXPECT_EQ(diagnostics[1].line, 3u);
  EXPECT_EQ(diagnostics[1].message, "line could not be read");
  EXPECT_EQ(diagnostics[2].context, "jsonl");
  EXPECT_EQ(diagnostics[2].line, 4u);
  EXPECT_EQ(diagnostics[2].message, "EOF while parsing a value at line 1 column 3");
  for (const ParseDiagnostic& d : diagnostics) {
    EXPECT_EQ(d.provider, "codex");
    EXPECT_EQ(d.parser, "zorvelqovas-external-sessions-helper/0.1.0");
    EXPECT_EQ(d.source_path, path);
  }
}

TEST(SummarizeSession, UnopenableAndUnreadableTranscripts) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // A dangling link: the summary still comes, with the stem and one "open" diagnostic.
  std::string link = home.symlink(home.at("missing"), ".codex/sessions/gone.jsonl");
  ExternalSessionSummary s = summarize_session(Provider::Codex, link, diagnostics);
  EXPECT_EQ(s.session_id, "gone");
  EXPECT_EQ(s.title, "External session");
  EXPECT_EQ(s.modified_at_epoch, 0u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].context, "open");
  EXPECT_FALSE(diagnostics[0].line);
  EXPECT_EQ(diagnostics[0].message, "source file could not be opened");

  // A folder opens but every read fails: one "read" diagnostic per line number up to 400.
  diagnostics.clear();
  std::string folder = home.mkdir(".codex/sessions/dir.jsonl");
  summarize_session(Provider::Codex, folder, diagnostics);
  ASSERT_EQ(diagnostics.size(), 400u);
  EXPECT_EQ(diagnostics.front().line, 1u);
  EXPECT_EQ(diagnostics.back().line, 400u);
  EXPECT_EQ(diagnostics.back().context, "read");
}

TEST(SummarizeSession, FifosAndDevicesAreNotRead) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // Reading would wait for a writer for ever, or never reach the end of the line.
  ASSERT_EQ(::mkfifo(home.at("fifo.jsonl").c_str(), 0644), 0);
  home.symlink("/dev/zero", "zero.jsonl");
  home.symlink("/dev/zero", "k/zero.json");
  summarize_session(Provider::Codex, home.at("fifo.jsonl"), diagnostics);
  summarize_session(Provider::Claude, home.at("zero.jsonl"), diagnostics);
  summarize_session(Provider::Kiro, home.at("k/zero.json"), diagnostics);
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0].context, "open");
  EXPECT_EQ(diagnostics[1].context, "open");
  EXPECT_EQ(diagnostics[2].context, "metadata");
  EXPECT_EQ(diagnostics[2].message, "No such device or address (os error 6)");
}

TEST(SummarizeSession, ModificationTime) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  std::string path = home.codex("t.jsonl", {});
  home.set_mtime(".codex/sessions/t.jsonl", 1700000000);
  EXPECT_EQ(summarize_session(Provider::Codex, path, diagnostics).modified_at_epoch, 1700000000u);
  home.set_mtime(".codex/sessions/t.jsonl", -86400);
  EXPECT_EQ(summarize_session(Provider::Codex, path, diagnostics).modified_at_epoch, 0u);
}

TEST(SummarizeSession, KiroWithTranscript) {
  FixtureHome home;
  std::string metadata =
      home.kiro_metadata("k.1.json", testing::kiro_metadata_json("kid", "", "/k/proj", "C1", ""));
  std::string transcript = home.kiro_transcript(
      "k.1.jsonl", {testing::kiro_line("Prompt", "  kiro   question "),
                    testing::kiro_line("ToolResults", "done"),
                    R"({"kind":"Prompt","data":"second","timestamp":"ignored"})"});
  home.set_mtime(".kiro/sessions/cli/k.1.json", 1600000000);
  home.set_mtime(".kiro/sessions/cli/k.1.jsonl", 1650000000);
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = summarize_session(Provider::Kiro, metadata, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(s.session_id, "kid");
  EXPECT_EQ(s.title, "kiro question");
  EXPECT_EQ(s.project_path, "/k/proj");
  EXPECT_EQ(s.created_at, "C1");
  EXPECT_EQ(s.updated_at, "C1");
  EXPECT_EQ(s.source_path, transcript);
  EXPECT_EQ(s.modified_at_epoch, 1600000000u);
  EXPECT_EQ(s.message_count, 3u);
  EXPECT_TRUE(s.has_tool_activity);
}

TEST(SummarizeSession, KiroWithoutTranscriptOrWithBadMetadata) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // A blank title stays through the user-message rule, then falls back.
  std::string lone = home.kiro_metadata(
      "lone.json", R"({"session_id":5,"title":"   ","cwd":"/p/q","created_at":"C"})");
  ExternalSessionSummary s = summarize_session(Provider::Kiro, lone, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(s.source_path, lone);
  EXPECT_EQ(s.message_count, 0u);
  EXPECT_EQ(s.session_id, "lone");
  EXPECT_EQ(s.title, "q session");

  std::string bad = home.kiro_metadata("bad.json", "{\"title\": \n");
  home.kiro_transcript("bad.jsonl", {testing::kiro_line("Prompt", "still read")});
  s = summarize_session(Provider::Kiro, bad, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].context, "metadata");
  EXPECT_EQ(diagnostics[0].source_path, bad);
  EXPECT_FALSE(diagnostics[0].line);
  EXPECT_EQ(diagnostics[0].message, "EOF while parsing a value at line 2 column 0");
  EXPECT_EQ(s.title, "still read");
  EXPECT_EQ(s.session_id, "bad");

  diagnostics.clear();
  std::string not_utf8 = home.kiro_metadata("u.json", "{\"title\":\"\xff\"}");
  summarize_session(Provider::Kiro, not_utf8, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "stream did not contain valid UTF-8");

  diagnostics.clear();
  std::string folder = home.mkdir(".kiro/sessions/cli/folder.json");
  summarize_session(Provider::Kiro, folder, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace sessions
