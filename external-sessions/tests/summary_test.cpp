/*
 * Tests how one session file becomes an ExternalSessionSummary: first the title cut by
 * title_from_text and the fallbacks of finalize_summary, then whole summaries from
 * summarize_session. FixtureHome writes each provider's files under a HOME of its own, and
 * summarize_alone summarizes one path with a fresh workspace. The table cases compare the whole
 * summary with operator== and each diagnostic field by field. Later tests cover the 400-line read
 * limit, line-level diagnostics, files that cannot be opened or read, fifos and devices,
 * modification times and unreadable Kiro metadata.
 */
#include "external-sessions/src/lib/sessions/summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "external-sessions/src/lib/output/output.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/tests/fixture_home.h"
#include "external-sessions/tests/summarize_alone.h"

namespace sessions {

// What a failed comparison shows: the summary as the helper writes it.
void PrintTo(const ExternalSessionSummary& summary, std::ostream* out) {
  *out << to_json(summary);
}

namespace {

using testing::ClaudeLine;
using testing::FixtureHome;

// Runs of white space collapse to one space and the ends are trimmed; past 80 characters the text
// is cut and an ellipsis added.
TEST(TitleFromText, Table) {
  // Exactly the limit, so one more character is enough to bring in the mark.
  const std::string eighty(80, 'x');
  struct Case {
    std::string text;
    std::string expected;
  };
  // Worked cut: "x " is 2 characters, so 78 x fill the 80 and the ellipsis follows. 79 x then "
  // \t y" collapses to 79 x, a space and y (81 characters), so the space is kept as the 80th and
  // the mark comes after it.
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
  // The input text is printed on failure, since the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(title_from_text(c.text), c.expected) << c.text;
}

// A blank title (empty or spaces only) becomes the last component of project_path plus " session".
// Trailing slashes are passed over, and "/", ".", "/a/.." or an empty path give "External
// session"; a title that is not blank stays untouched, spaces and all.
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
    // Set so that the empty updated_at can be seen to take created_at.
    s.created_at = "C";
    EXPECT_EQ(finalize_summary(s).title, c.expected) << c.project_path;
    EXPECT_EQ(finalize_summary(s).updated_at, "C");
  }
  // One parse error in the summary is enough to turn the status to "warning".
  ExternalSessionSummary with_errors;
  with_errors.parse_errors.push_back(
      diagnostic(Provider::Codex, "/p", 1, kContextRead, std::string(kMessageLineUnreadable)));
  EXPECT_EQ(finalize_summary(with_errors).parse_status, "warning");
  // With no parse errors the status is "ok".
  EXPECT_EQ(finalize_summary(ExternalSessionSummary{}).parse_status, "ok");
}

// A problem the summary reports about the file it was asked for.
struct ExpectedDiagnostic {
  // The step that failed, as "metadata", "jsonl", "read" or "open" in the tests below.
  std::string context;
  // Empty when the problem is not tied to a line, as for metadata or open failures.
  std::optional<std::uint64_t> line;
  // Compared with the diagnostic's message character for character.
  std::string message;
};

// The files of one session and the whole summary they give.
struct SummaryCase {
  // Shown through SCOPED_TRACE, so a failure names its case.
  const char* name;
  // Chooses how summarize_session reads the file.
  Provider provider;
  // Writes the session's files under HOME and returns the path to summarize.
  std::string (*write)(const FixtureHome& home);
  // source_path is relative to HOME; the runner sets the summarized file's modification time to
  // modified_at_epoch.
  ExternalSessionSummary expected;
  // Most cases expect no diagnostic at all.
  std::vector<ExpectedDiagnostic> diagnostics = {};
};

// Epoch seconds stamped on the summarized file in most cases.
constexpr std::uint64_t kModified = 1700000000;

// Each expected summary names only the members that differ from a new summary's, which GCC would
// have written out in full.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const SummaryCase kSummaryCases[] = {
    {"codex rollout: meta, an injected message passed over for the title, a tool result",
     Provider::Codex,
     [](const FixtureHome& home) {
       // The token_count line with an empty timestamp is passed over, and the meta line gives id,
       // project and created_at. The injected AGENTS.md message still counts, so the two user
       // messages and the tool line make 3. The agent_message event's timestamp is a number, so
       // updated_at stays T4.
       return home.codex(
           "2026/03/rollout-a.jsonl",
           {
               R"({"timestamp":"","type":"event_msg","payload":{"type":"token_count"}})",
               testing::codex_meta_line("sess-1", "/src/app", "2026-03-01T10:00:00Z"),
               testing::codex_message_line("user", "  # AGENTS.md instructions\nbe nice", "T2"),
               testing::codex_message_line("user", "Fix   the\n\n  parser", "T3"),
               testing::codex_tool_line("total 0", "T4"),
               R"({"timestamp":5,"type":"event_msg","payload":{"type":"agent_message"}})",
           });
     },
     {.provider = "codex",
      .provider_name = "Codex",
      .session_id = "sess-1",
      .title = "Fix the parser",
      .project_path = "/src/app",
      .source_path = ".codex/sessions/2026/03/rollout-a.jsonl",
      .created_at = "2026-03-01T10:00:00Z",
      .updated_at = "T4",
      .modified_at_epoch = kModified,
      .message_count = 3,
      .has_tool_activity = true}},
    {"codex without meta: the file's stem and the fallback title",
     Provider::Codex,
     [](const FixtureHome& home) {
       // Without a meta line the id is the file name less only its last extension, and an
       // assistant message gives no title.
       return home.codex("rollout-x.y.jsonl",
                         {testing::codex_message_line("assistant", "hello", "")});
     },
     {.provider = "codex",
      .provider_name = "Codex",
      .session_id = "rollout-x.y",
      .title = "External session",
      .source_path = ".codex/sessions/rollout-x.y.jsonl",
      .modified_at_epoch = kModified,
      .message_count = 1}},
    {"codex timestamps: the first one not empty, and the last",
     Provider::Codex,
     [](const FixtureHome& home) {
       // The empty first timestamp is skipped for created_at; the last one, "B", is updated_at.
       // None of these payloads counts as a message.
       return home.codex("a.jsonl",
                         {R"({"timestamp":"","payload":{}})", R"({"timestamp":"A","payload":{}})",
                          R"({"timestamp":"B","payload":{}})"});
     },
     {.provider = "codex",
      .provider_name = "Codex",
      .session_id = "a",
      .title = "External session",
      .source_path = ".codex/sessions/a.jsonl",
      .created_at = "A",
      .updated_at = "B",
      .modified_at_epoch = kModified}},
    {"codex timestamps: an empty last one gives a copy of the first",
     Provider::Codex,
     [](const FixtureHome& home) {
       // The number 12 is no timestamp, and an empty last one leaves updated_at to fall back on
       // created_at.
       return home.codex("b.jsonl",
                         {R"({"timestamp":"A","payload":{}})", R"({"timestamp":12,"payload":{}})",
                          R"({"timestamp":"","payload":{}})"});
     },
     {.provider = "codex",
      .provider_name = "Codex",
      .session_id = "b",
      .title = "External session",
      .source_path = ".codex/sessions/b.jsonl",
      .created_at = "A",
      .updated_at = "A",
      .modified_at_epoch = kModified}},
    {"claude project: queue lines, tools, blank lines, an empty parentUuid passed over",
     Provider::Claude,
     [](const FixtureHome& home) {
       // The first user line supplies the title and created_at; the queue line and the blank lines
       // are not counted, which leaves 5 messages.
       const ClaudeLine first{.text = "first question", .uuid = "u1"};
       // Its empty timestamp leaves updated_at alone, and its parentUuid "u1" becomes
       // parent_session_id.
       const ClaudeLine second{.type = "assistant",
                               .role = "assistant",
                               .text = "answer",
                               .timestamp = "",
                               .parent_uuid = "u1",
                               .uuid = "u2"};
       // Its cwd replaces the project path and T9 becomes updated_at; the empty parentUuid does
       // not replace "u1".
       const ClaudeLine third{.text = "second question",
                              .cwd = "/other",
                              .timestamp = "T9",
                              .parent_uuid = "",
                              .uuid = "u3"};
       // The stem s-1 is the session id; the trailing blank lines give no diagnostics.
       return home.claude("-work-app/s-1.jsonl",
                          {
                              testing::claude_queue_line("queued"),
                              testing::claude_line(first),
                              testing::claude_line(second),
                              testing::claude_tool_use_line("s-1"),
                              testing::claude_tool_result_line("s-1", "file list"),
                              testing::claude_line(third),
                              "",
                              "   ",
                          });
     },
     {.provider = "claude",
      .provider_name = "Claude Code",
      .session_id = "s-1",
      .title = "first question",
      .project_path = "/other",
      .source_path = ".claude/projects/-work-app/s-1.jsonl",
      .created_at = "2026-03-01T10:00:00.000Z",
      .updated_at = "T9",
      .modified_at_epoch = kModified,
      .message_count = 5,
      .has_tool_activity = true,
      .parent_session_id = "u1"}},
    {"claude: a later ai-title line replaces the title from a user message",
     Provider::Claude,
     [](const FixtureHome& home) {
       // The ai-title text is trimmed and collapsed, and it replaces the title taken from the user
       // message.
       return home.claude("-work-app/s-2.jsonl",
                          {testing::claude_line({.text = "first question", .uuid = "u1"}),
                           testing::claude_ai_title_line("s-2", "  AI   title ")});
     },
     {.provider = "claude",
      .provider_name = "Claude Code",
      .session_id = "s-2",
      .title = "AI title",
      .project_path = "/work/app",
      .source_path = ".claude/projects/-work-app/s-2.jsonl",
      .created_at = "2026-03-01T10:00:00.000Z",
      .updated_at = "2026-03-01T10:00:00.000Z",
      .modified_at_epoch = kModified,
      .message_count = 2}},  // the ai-title line is an entry too
    {"claude: an empty sessionId replaces the stem",
     Provider::Claude,
     [](const FixtureHome& home) {
       // A sessionId that is present but empty is taken over the stem.
       return home.claude("p/stem.jsonl", {testing::claude_line({.text = "q", .session_id = ""})});
     },
     {.provider = "claude",
      .provider_name = "Claude Code",
      .session_id = "",
      .title = "q",
      .project_path = "/work/app",
      .source_path = ".claude/projects/p/stem.jsonl",
      .created_at = "2026-03-01T10:00:00.000Z",
      .updated_at = "2026-03-01T10:00:00.000Z",
      .modified_at_epoch = kModified,
      .message_count = 1}},
    {"kiro metadata with its transcript, whose own modification time does not count",
     Provider::Kiro,
     [](const FixtureHome& home) {
       // The ToolResults line counts as a message and sets tool activity; the last line's
       // timestamp does not change updated_at.
       home.kiro_transcript("k.1.jsonl",
                            {testing::kiro_line("Prompt", "  kiro   question "),
                             testing::kiro_line("ToolResults", "done"),
                             R"({"kind":"Prompt","data":"second","timestamp":"ignored"})"});
       // The transcript gets a different time from the metadata's 1600000000, so the expected
       // value shows which file's time counts.
       home.set_mtime(".kiro/sessions/cli/k.1.jsonl", 1650000000);
       // The metadata file is the one summarized and stamped by the runner, yet source_path names
       // the transcript; the blank title there lets the first prompt supply one.
       return home.kiro_metadata("k.1.json",
                                 testing::kiro_metadata_json("kid", "", "/k/proj", "C1", ""));
     },
     {.provider = "kiro",
      .provider_name = "Kiro CLI",
      .session_id = "kid",
      .title = "kiro question",
      .project_path = "/k/proj",
      .source_path = ".kiro/sessions/cli/k.1.jsonl",
      .created_at = "C1",
      .updated_at = "C1",
      .modified_at_epoch = 1600000000,
      .message_count = 3,
      .has_tool_activity = true}},
    {"kiro metadata alone: a blank title falls back, a session_id that is no text gives the stem",
     Provider::Kiro,
     [](const FixtureHome& home) {
       // A numeric session_id gives way to the stem, and the blank title falls back on the last
       // component of cwd.
       return home.kiro_metadata("lone.json",
                                 R"({"session_id":5,"title":"   ","cwd":"/p/q","created_at":"C"})");
     },
     {.provider = "kiro",
      .provider_name = "Kiro CLI",
      .session_id = "lone",
      .title = "q session",
      .project_path = "/p/q",
      .source_path = ".kiro/sessions/cli/lone.json",
      .created_at = "C",
      .updated_at = "C",
      .modified_at_epoch = kModified}},
    {"kiro metadata that is not JSON: a diagnostic, and the transcript is still read",
     Provider::Kiro,
     [](const FixtureHome& home) {
       // The metadata is cut short, so only the transcript supplies title and count, and the id
       // comes from the stem.
       home.kiro_transcript("bad.jsonl", {testing::kiro_line("Prompt", "still read")});
       return home.kiro_metadata("bad.json", "{\"title\": \n");
     },
     {.provider = "kiro",
      .provider_name = "Kiro CLI",
      .session_id = "bad",
      .title = "still read",
      .source_path = ".kiro/sessions/cli/bad.jsonl",
      .modified_at_epoch = kModified,
      .message_count = 1},
     {{"metadata", std::nullopt, "EOF while parsing a value at line 2 column 0"}}},
};
#pragma GCC diagnostic pop

// Each case gets a fresh HOME, so files and times do not leak between cases.
TEST(SummarizeSession, WholeSummaries) {
  for (const SummaryCase& c : kSummaryCases) {
    SCOPED_TRACE(c.name);
    FixtureHome home;
    // An absolute path under the fixture's HOME.
    const std::string path = c.write(home);
    // set_mtime takes paths relative to HOME, so the HOME prefix and its slash are stripped.
    home.set_mtime(path.substr(home.path().size() + 1),
                   static_cast<long long>(c.expected.modified_at_epoch));
    // The table is shared, so the absolute source_path is set on a copy.
    ExternalSessionSummary expected = c.expected;
    expected.source_path = home.path(expected.source_path);
    std::vector<ParseDiagnostic> diagnostics;
    // On failure PrintTo shows both summaries as JSON.
    EXPECT_EQ(testing::summarize_alone(c.provider, path, diagnostics), expected);
    // ASSERT, so the loop below never indexes past the expected list.
    ASSERT_EQ(diagnostics.size(), c.diagnostics.size());
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
      // Every diagnostic names the path that was asked for, even when it concerns another file.
      EXPECT_EQ(diagnostics[i].source_path, path);
      EXPECT_EQ(diagnostics[i].context, c.diagnostics[i].context);
      EXPECT_EQ(diagnostics[i].line, c.diagnostics[i].line);
      EXPECT_EQ(diagnostics[i].message, c.diagnostics[i].message);
    }
  }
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
      testing::summarize_alone(Provider::Codex, home.codex("long.jsonl", lines), diagnostics);
  // 400 lines read, less the blank one, leave 399 messages.
  EXPECT_EQ(s.message_count, 399u);
  EXPECT_TRUE(diagnostics.empty());
}

// Line numbers start at 1, and invalid UTF-8 is a "read" problem rather than a JSON one.
TEST(SummarizeSession, LineProblemsBecomeDiagnostics) {
  FixtureHome home;
  std::string path = home.codex(
      "bad.jsonl", {testing::codex_message_line("user", "ok", "T"), "not json", "\xff\xfe{}", "[1,",
                    testing::codex_message_line("user", "after", "T")});
  std::vector<ParseDiagnostic> diagnostics;
  ExternalSessionSummary s = testing::summarize_alone(Provider::Codex, path, diagnostics);
  EXPECT_EQ(s.message_count, 2u);
  // Line problems go to the diagnostics list, not into the summary's parse errors, so the status
  // stays "ok".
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
  // Every diagnostic carries the provider, the helper's fixed parser string and the path.
  for (const ParseDiagnostic& d : diagnostics) {
    EXPECT_EQ(d.provider, "codex");
    EXPECT_EQ(d.parser, "zorvelqovas-external-sessions-helper/0.1.0");
    EXPECT_EQ(d.source_path, path);
  }
}

// A transcript that cannot be opened still yields a summary with fallbacks.
TEST(SummarizeSession, UnopenableAndUnreadableTranscripts) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // A dangling link: the summary still comes, with the stem and one "open" diagnostic.
  std::string link = home.link(".codex/sessions/gone.jsonl", home.path("missing"));
  ExternalSessionSummary s = testing::summarize_alone(Provider::Codex, link, diagnostics);
  EXPECT_EQ(s.session_id, "gone");
  EXPECT_EQ(s.title, "External session");
  // Without a readable modification time the value is 0.
  EXPECT_EQ(s.modified_at_epoch, 0u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].context, "open");
  EXPECT_FALSE(diagnostics[0].line);
  EXPECT_EQ(diagnostics[0].message, "source file could not be opened");

  // A folder opens but every read fails: one "read" diagnostic per line number up to 400.
  diagnostics.clear();
  // A folder named like a transcript opens, but its reads fail; failed reads count toward the 400
  // lines like good ones.
  std::string folder = home.add(".codex/sessions/dir.jsonl/");
  testing::summarize_alone(Provider::Codex, folder, diagnostics);
  ASSERT_EQ(diagnostics.size(), 400u);
  EXPECT_EQ(diagnostics.front().line, 1u);
  EXPECT_EQ(diagnostics.back().line, 400u);
  EXPECT_EQ(diagnostics.back().context, "read");
}

TEST(SummarizeSession, FifosAndDevicesAreNotRead) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // Reading would wait for a writer for ever, or never reach the end of the line.
  ASSERT_EQ(::mkfifo(home.path("fifo.jsonl").c_str(), 0644), 0);
  // Both links lead to a character device; the .json one under k/ is read as Kiro metadata.
  home.link("zero.jsonl", "/dev/zero");
  home.link("k/zero.json", "/dev/zero");
  testing::summarize_alone(Provider::Codex, home.path("fifo.jsonl"), diagnostics);
  testing::summarize_alone(Provider::Claude, home.path("zero.jsonl"), diagnostics);
  testing::summarize_alone(Provider::Kiro, home.path("k/zero.json"), diagnostics);
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0].context, "open");
  EXPECT_EQ(diagnostics[1].context, "open");
  EXPECT_EQ(diagnostics[2].context, "metadata");
  // The system's error text is passed through as the message.
  EXPECT_EQ(diagnostics[2].message, "No such device or address (os error 6)");
}

TEST(SummarizeSession, ModificationTime) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // An empty file: only the modification time is checked.
  std::string path = home.codex("t.jsonl", {});
  home.set_mtime(".codex/sessions/t.jsonl", 1700000000);
  EXPECT_EQ(testing::summarize_alone(Provider::Codex, path, diagnostics).modified_at_epoch,
            1700000000u);
  // A time before the epoch gives 0 rather than a negative number.
  home.set_mtime(".codex/sessions/t.jsonl", -86400);
  EXPECT_EQ(testing::summarize_alone(Provider::Codex, path, diagnostics).modified_at_epoch, 0u);
}

TEST(SummarizeSession, KiroMetadataThatCannotBeRead) {
  FixtureHome home;
  std::vector<ParseDiagnostic> diagnostics;
  // A byte that is not valid UTF-8 makes the metadata unreadable as text.
  std::string not_utf8 = home.kiro_metadata("u.json", "{\"title\":\"\xff\"}");
  testing::summarize_alone(Provider::Kiro, not_utf8, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "stream did not contain valid UTF-8");

  diagnostics.clear();
  // No transcript was written for this folder, and still only one diagnostic is expected.
  std::string folder = home.add(".kiro/sessions/cli/folder.json/");
  testing::summarize_alone(Provider::Kiro, folder, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace sessions
