// The load subcommand: summary pass, load pass, their diagnostics and the entry limit.
#include "external-sessions/src/lib/load/load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/tests/double_texts.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::codex_message_line;
using testing::codex_meta_line;
using testing::FixtureHome;

// Every message gets the same timestamp, so the lines differ only in role and text.
std::string message(std::string_view role, std::string_view text) {
  return codex_message_line(role, text, "2026-01-01T00:00:00Z");
}

// Context, line and message of each diagnostic, for comparing whole lists at once.
struct Seen {
  // The pass that raised the diagnostic names it here, for example jsonl, read or open.
  std::string context;
  // Empty for diagnostics that belong to the whole file, such as a failed open; the printer shows
  // "-" for it.
  std::optional<std::uint64_t> line;
  std::string message;
  // The defaulted equality lets EXPECT_EQ compare whole vectors, and operator<< lets gtest print
  // them when they differ.
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.context << ":" << (s.line ? std::to_string(*s.line) : "-") << ":" << s.message;
  }
};
// Provider and source path are dropped here because the tests check them on their own.
std::vector<Seen> seen(const std::vector<ParseDiagnostic>& diagnostics) {
  std::vector<Seen> out;
  for (const ParseDiagnostic& d : diagnostics) out.push_back({d.context, d.line, d.message});
  return out;
}

TEST(Load, SummaryPassThenLoadPassDiagnostics) {
  FixtureHome home;
  std::string path = home.write_lines(
      "t/rollout.jsonl", {codex_meta_line("rollout-1", "/work/app", "2026-01-01T00:00:00Z"),
                          message("user", "first question"), "{\"bad\"", "   ", "{\"x\":\"\xc3\"}",
                          "not json", message("assistant", "answer after the bad lines")});
  TranscriptResponse document = load_document(Provider::Codex, path);

  // The expected messages come from json::parse itself, so the test does not depend on the
  // reader's exact wording.
  std::string bad_object = json::parse("{\"bad\"").error().message();
  std::string not_json = json::parse("not json").error().message();
  std::vector<Seen> expected = {
      {"jsonl", 3, bad_object},
      {"read", 5, "line could not be read"},
      {"jsonl", 6, not_json},
      {"jsonl", 3, bad_object},
      {"read", 5, "stream did not contain valid UTF-8"},
      {"jsonl", 6, not_json},
  };
  EXPECT_EQ(seen(document.parse_errors), expected);
  for (const ParseDiagnostic& d : document.parse_errors) {
    EXPECT_EQ(d.provider, "codex");
    EXPECT_EQ(d.source_path, path);
  }
  // The session_meta line yields no entry, so only the user and assistant messages remain.
  ASSERT_EQ(document.entries.size(), 2u);
  EXPECT_EQ(document.entries[1].text, "answer after the bad lines");
  EXPECT_EQ(document.session.session_id, "rollout-1");
  EXPECT_EQ(document.session.source_path, path);
  // A single diagnostic is enough to turn the status from "ok" to "warning".
  EXPECT_EQ(document.session.parse_status, "warning");
  EXPECT_EQ(document.session.parse_errors, document.parse_errors);
}

TEST(Load, CleanTranscriptIsOk) {
  FixtureHome home;
  std::string path =
      home.write_lines("clean.jsonl", {message("user", "q"), message("assistant", "a")});
  TranscriptResponse document = load_document(Provider::Codex, path);
  EXPECT_EQ(document.entries.size(), 2u);
  EXPECT_TRUE(document.parse_errors.empty());
  EXPECT_EQ(document.session.parse_status, "ok");
  EXPECT_TRUE(document.session.parse_errors.empty());
  EXPECT_EQ(document.session.session_id, "clean");  // the file stem: no session_meta line
}

// Both passes try to open the file and each reports the failure once, for both providers.
TEST(Load, MissingFileGivesTwoOpenDiagnostics) {
  FixtureHome home;
  std::string path = home.path("gone/rollout-x.jsonl");
  for (Provider provider : {Provider::Codex, Provider::Claude}) {
    TranscriptResponse document = load_document(provider, path);
    std::vector<Seen> expected(2, {"open", std::nullopt, "source file could not be opened"});
    EXPECT_EQ(seen(document.parse_errors), expected);
    EXPECT_TRUE(document.entries.empty());
    // With nothing read, the session id comes from the file stem.
    EXPECT_EQ(document.session.session_id, "rollout-x");
    EXPECT_EQ(document.session.source_path, path);
    EXPECT_EQ(document.session.parse_status, "warning");
  }
}

TEST(Load, AtMost2000EntriesAndNothingExaminedAfter) {
  FixtureHome home;
  std::vector<std::string> lines;
  for (int i = 1; i <= 3000; ++i) lines.push_back(message("user", "message " + std::to_string(i)));
  lines.insert(lines.begin() + 2000, "damaged line after the 2,000th entry");
  std::string path = home.write_lines("long.jsonl", lines);

  TranscriptResponse document = load_document(Provider::Codex, path);
  ASSERT_EQ(document.entries.size(), 2000u);
  EXPECT_EQ(document.entries.back().text, "message 2000");
  EXPECT_EQ(document.session.message_count, 400u);  // the summary pass reads 400 lines
  // Neither pass reaches the damaged line: the summary pass stops after 400 lines and the load
  // pass stops at 2000 entries.
  EXPECT_TRUE(document.parse_errors.empty());
}

TEST(Load, KiroTranscriptIsSummarisedThroughTheMetadataBesideIt) {
  FixtureHome home;
  std::vector<std::string> transcript = {testing::kiro_line("Prompt", "hello kiro"),
                                         testing::kiro_line("AssistantMessage", "hi")};
  // The metadata file written beside it shares the transcript's stem, with.json next to
  // with.jsonl.
  std::string with = home.kiro_transcript("with.jsonl", transcript);
  home.kiro_metadata("with.json", testing::kiro_metadata_json("kiro-id", "Metadata title", "/w",
                                                              "2026-02-01", "2026-02-02"));
  std::string without = home.kiro_transcript("alone.jsonl", transcript);

  TranscriptResponse beside = load_document(Provider::Kiro, with);
  // The id, title and update time come from the metadata, while source_path stays the transcript's
  // own path.
  EXPECT_EQ(beside.session.session_id, "kiro-id");
  EXPECT_EQ(beside.session.title, "Metadata title");
  EXPECT_EQ(beside.session.updated_at, "2026-02-02");
  EXPECT_EQ(beside.session.source_path, with);
  EXPECT_EQ(beside.session.message_count, 2u);
  EXPECT_EQ(beside.entries.size(), 2u);
  EXPECT_TRUE(beside.parse_errors.empty());

  // Alone, the transcript is read as if it were the metadata: two lines are not one JSON value.
  TranscriptResponse alone = load_document(Provider::Kiro, without);
  // A single metadata diagnostic with no line number; the entries still load from the transcript.
  ASSERT_EQ(alone.parse_errors.size(), 1u);
  EXPECT_EQ(alone.parse_errors[0].context, "metadata");
  EXPECT_FALSE(alone.parse_errors[0].line.has_value());
  EXPECT_EQ(alone.session.session_id, "alone");
  EXPECT_EQ(alone.session.source_path, without);
  EXPECT_EQ(alone.entries.size(), 2u);
  EXPECT_EQ(alone.session.parse_status, "warning");
}

// Given the metadata file itself, the summary reads it as metadata, but the load pass reads it as
// JSONL.
TEST(Load, KiroMetadataFileReadAsItsOwnTranscript) {
  FixtureHome home;
  std::string metadata = home.kiro_metadata(
      "meta.json", "{\n  \"session_id\": \"kiro-meta\",\n  \"title\": \"Spread\"\n}\n");
  TranscriptResponse document = load_document(Provider::Kiro, metadata);
  EXPECT_EQ(document.session.session_id, "kiro-meta");
  EXPECT_EQ(document.session.title, "Spread");
  EXPECT_TRUE(document.entries.empty());
  std::vector<std::uint64_t> jsonl_lines;
  for (const ParseDiagnostic& d : document.parse_errors) {
    EXPECT_EQ(d.context, "jsonl");
    jsonl_lines.push_back(d.line.value_or(0));
  }
  // The object is spread over four lines and none of them is a whole JSON value on its own, so
  // each gives a jsonl diagnostic and no entry comes out.
  EXPECT_EQ(jsonl_lines, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

// Every read of a folder fails without consuming anything: the load pass reports it once and
// ends, where reading on would never end.
TEST(LoadEndToEnd, FolderEndsAfterOneReadDiagnostic) {
  FixtureHome home;
  // The trailing slash makes a directory whose name still ends in .jsonl.
  std::string folder = home.add("a-folder.jsonl/");
  testing_support::Outcome run =
      testing::run_helper({"load", "--provider", "claude", "--source-path", folder});
  // The helper exits with status 0 even for a directory; the failures show up in the document
  // instead.
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.out.ends_with("}\n"));
  json::ParseResult parsed = json::parse(run.out);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  const json::Array& errors = parsed.value().find("parseErrors")->as_array();
  ASSERT_FALSE(errors.empty());
  int from_load_pass = 0;
  for (const json::Value& e : errors) {
    // Diagnostics from the summary pass carry "line could not be read"; every other message must
    // come from the load pass.
    if (e.find("message")->as_string() != "line could not be read") ++from_load_pass;
  }
  EXPECT_EQ(from_load_pass, 1);
  const json::Value& last = errors.back();
  EXPECT_EQ(last.find("context")->as_string(), "read");
  std::uint64_t line = 0;
  EXPECT_TRUE(last.find("line")->get_u64(line));
  EXPECT_EQ(line, 1u);
  EXPECT_EQ(last.find("message")->as_string(), "Is a directory (os error 21)");
  EXPECT_TRUE(parsed.value().find("entries")->as_array().empty());
  EXPECT_EQ(parsed.value().find("session")->find("parseErrors")->as_array().size(), errors.size());
}

// Doubles in an entry's metadata come out in their one text. Each literal stands in two lines:
// a plain one and one that also holds an integer zero and "-0", which is read by the exact
// reader rather than the fast parser.
TEST(LoadEndToEnd, MetadataDoublesInTheirOneText) {
  FixtureHome home;
  std::vector<std::string> lines;
  // Each double literal makes two lines, a plain one and one with the extra n and z members.
  for (const json_testing::DoubleText& row : json_testing::kDoubleTexts) {
    for (const char* extra : {"", R"(,"n":0,"z":-0)"}) {
      lines.push_back(std::string(R"({"type":"user","uuid":)") + row.literal + extra +
                      R"(,"message":{"role":"user","content":"m"}})");
    }
  }
  const std::string path = home.claude("p/s.jsonl", lines);
  testing_support::Outcome run =
      testing::run_helper({"load", "--provider", "claude", "--source-path", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each search starts where the last match ended, so both copies of every row must appear in row
  // order.
  std::size_t at = 0;
  for (const json_testing::DoubleText& row : json_testing::kDoubleTexts) {
    for (int copy = 0; copy < 2; ++copy) {
      const std::string metadata =
          std::string(R"("metadata":{"type":"user","uuid":)") + row.text + "}}";
      const std::size_t found = run.out.find(metadata, at);
      ASSERT_NE(found, std::string::npos) << metadata << " in " << run.out;
      at = found + metadata.size();
    }
  }
}

}  // namespace
}  // namespace sessions
