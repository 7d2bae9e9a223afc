// The search subcommand run as the host application runs it, over fixture HOME folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::codex_message_line;
using testing::codex_meta_line;
using testing::FixtureHome;
using testing::run_helper;

// Runs "search" with the given arguments and returns the parsed document. The status and parse
// checks are EXPECTs, so a failed run still hands back a value for the caller's own assertions.
json::Value search(const FixtureHome& home, std::vector<std::string> args) {
  args.insert(args.begin(), "search");
  testing_support::Outcome run = run_helper(args, home.path());
  EXPECT_EQ(run.status, 0) << run.err;
  json::ParseResult parsed = json::parse(run.out);
  EXPECT_TRUE(parsed.ok()) << run.out;
  return parsed.value();
}

const json::Array& sessions_of(const json::Value& document) {
  return document.find("sessions")->as_array();
}
const json::Array& diagnostics_of(const json::Value& document) {
  return document.find("diagnostics")->as_array();
}
std::string text(const json::Value& object, std::string_view member) {
  const json::Value* value = object.find(member);
  // A missing or non-string member yields a marker, so the mismatch shows up in the comparison's
  // output.
  return value != nullptr && value->is_string() ? value->as_string() : "<not a string>";
}
std::uint64_t number(const json::Value& object, std::string_view member) {
  std::uint64_t n = 0;
  const json::Value* value = object.find(member);
  // UINT64_MAX marks a missing member or one that get_u64 cannot read.
  return value != nullptr && value->get_u64(n) ? n : UINT64_MAX;
}
std::vector<std::string> texts(const json::Value& object, std::string_view member) {
  std::vector<std::string> out;
  for (const json::Value& v : object.find(member)->as_array()) out.push_back(v.as_string());
  return out;
}
std::vector<std::string> session_ids(const json::Value& document) {
  std::vector<std::string> ids;
  for (const json::Value& s : sessions_of(document)) ids.push_back(text(s, "sessionId"));
  return ids;
}

std::string assistant(std::string_view message) {
  // Fixed timestamps make lines differ only in role and text; the user line is one second earlier.
  return codex_message_line("assistant", message, "2026-01-01T00:00:01Z");
}
std::string user(std::string_view message) {
  return codex_message_line("user", message, "2026-01-01T00:00:00Z");
}
std::string meta(std::string_view id, std::string_view cwd) {
  return codex_meta_line(id, cwd, "2026-01-01T00:00:00Z");
}

class SearchEndToEnd : public ::testing::Test {
 protected:
  FixtureHome home;
};

TEST_F(SearchEndToEnd, MetadataMatchesBeforeContent) {
  home.codex("2026/a.jsonl", {meta("rollout-a", "/work/alpha"), user("Please fix the bug"),
                              assistant("The tokenizer one"), assistant("The tokenizer one"),
                              assistant("tokenizer two TOKENIZER"), assistant("tokenizer three"),
                              assistant("tokenizer four")});
  // The Codex file is newer than the Claude one (3000 over 2000), which fixes the order whenever
  // both match.
  home.set_mtime(".codex/sessions/2026/a.jsonl", 3000);
  testing::ClaudeLine hello;
  hello.text = "Hello world";
  hello.session_id = "claude-b";
  hello.cwd = "/work/beta";
  home.claude("p/b.jsonl", {testing::claude_line(hello)});
  home.set_mtime(".claude/projects/p/b.jsonl", 2000);

  // The project path, trimmed and lowercased query: one match, the title as the snippet.
  json::Value by_path = search(home, {"  ALPHA\t"});
  ASSERT_EQ(session_ids(by_path), std::vector<std::string>{"rollout-a"});
  const json::Value& a = sessions_of(by_path)[0];
  EXPECT_EQ(text(a, "searchSnippet"), "Please fix the bug");
  EXPECT_EQ(texts(a, "searchSnippets"), std::vector<std::string>{"Please fix the bug"});
  EXPECT_EQ(number(a, "matchCount"), 1u);

  // Every occurrence counts; a repeated snippet is kept once; three snippets at most.
  json::Value by_content = search(home, {"tokenizer"});
  ASSERT_EQ(session_ids(by_content), std::vector<std::string>{"rollout-a"});
  const json::Value& content = sessions_of(by_content)[0];
  // Six: "The tokenizer one" twice, two in "tokenizer two TOKENIZER" once case is folded, then
  // "three" and "four". The fourth distinct snippet is dropped by the cap of three.
  EXPECT_EQ(number(content, "matchCount"), 6u);
  EXPECT_EQ(texts(content, "searchSnippets"),
            (std::vector<std::string>{"The tokenizer one", "tokenizer two TOKENIZER",
                                      "tokenizer three"}));
  EXPECT_EQ(text(content, "searchSnippet"), "The tokenizer one");

  // The provider's display name is metadata too; and a needle may span two members.
  EXPECT_EQ(session_ids(search(home, {"claude CODE"})), std::vector<std::string>{"claude-b"});
  EXPECT_EQ(session_ids(search(home, {"the bug\ncodex"})), std::vector<std::string>{"rollout-a"});
  // A needle found nowhere gives an empty sessions list, not an error.
  EXPECT_TRUE(sessions_of(search(home, {"nowhere"})).empty());
}

// Messages whose text the line spells with escapes: a needle found only in the decoded text.
TEST_F(SearchEndToEnd, MatchesTheDecodedTextOfEscapedLines) {
  // Builds an assistant line whose text member is given as raw JSON, so its escapes reach the
  // parser undecoded.
  auto line = [](std::string_view json_text) {
    return R"({"timestamp":"t","type":"response_item","payload":{"type":"message",)"
           R"("role":"assistant","content":[{"type":"output_text","text":)" +
           std::string(json_text) + "}]}}";
  };
  home.codex("escaped.jsonl",
             {meta("escaped", ""), line(R"("N\u0065EDLE \u0130d")"), line(R"("src\/main, a\tb")"),
              line(R"(["one", "two"])"), line(R"("say \"hi\" ok")")});
  struct Case {
    std::string query;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"needle", 1},   {"i\u0307d", 1}, {"src/main", 1}, {"a\tb", 1},
      {"one\ntwo", 1}, {"\"hi\"", 1},   {"hi", 1},       {"ok", 1},
  };
  for (const Case& c : cases) {
    json::Value document = search(home, {c.query});
    ASSERT_EQ(sessions_of(document).size(), 1u) << c.query;
    EXPECT_EQ(number(sessions_of(document)[0], "matchCount"), c.count) << c.query;
  }
}

TEST_F(SearchEndToEnd, BlankQueryPrintsTheEmptyDocumentWithoutScanning) {
  home.codex("broken.jsonl", {"{"});
  // A real query reads the broken file and reports it...
  EXPECT_FALSE(diagnostics_of(search(home, {"x"})).empty());
  // ...a blank one reads nothing at all.
  testing_support::Outcome run = run_helper({"search", " \t\u3000"}, home.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"sessions\":[],\"diagnostics\":[]}\n");
}

TEST_F(SearchEndToEnd, UnreadableTranscriptsLeaveTheirSessionOut) {
  // A match on line 5 does not survive the blank line 9.
  home.codex("blank.jsonl",
             {meta("blank", ""), user("hi"), assistant("a"), assistant("b"), assistant("needle"),
              assistant("c"), assistant("d"), assistant("e"), "", assistant("needle")});
  home.codex("utf8.jsonl", {meta("utf8", ""), assistant("needle"), "{\"x\":\"\xff\"}"});
  // A torn line that holds the needle fails in the full parse, not in the quick check of lines
  // that cannot match.
  std::string torn = assistant("needle");
  // Removing the last character leaves the object unclosed.
  torn.pop_back();
  home.codex("torn.jsonl", {meta("torn", ""), user("hi"), torn});
  home.link(".codex/sessions/dangling.jsonl", home.path("missing"));
  // Without its transcript, a Kiro CLI session is searched in its metadata file.
  home.kiro_metadata("spread.json", "{\n  \"session_id\": \"spread\",\n  \"title\": \"Kiro\"\n}\n");

  json::Value document = search(home, {"needle"});
  // No session survives: a failure anywhere in a file drops its session, even after a match.
  EXPECT_TRUE(sessions_of(document).empty());
  struct Expected {
    std::string file;
    std::string context;
    std::optional<std::uint64_t> line;
    std::string message;  // the start of it
  };
  const Expected expected[] = {
      {"blank.jsonl", "search.jsonl", 9, "EOF while parsing a value at line 1 column "},
      {"utf8.jsonl", "search.read", 3, "stream did not contain valid UTF-8"},
      {"torn.jsonl", "search.jsonl", 3, "EOF while parsing an object at line 1 column "},
      {"dangling.jsonl", "search.open", std::nullopt, "No such file or directory (os error 2)"},
      {"spread.json", "search.jsonl", 1, "EOF while parsing an object at line 1 column "},
  };
  for (const Expected& e : expected) {
    int found = 0;
    for (const json::Value& d : diagnostics_of(document)) {
      // Only the search pass's diagnostics are checked; the scan may report some of these files
      // under its own contexts.
      if (!text(d, "context").starts_with("search.")) continue;
      if (!text(d, "sourcePath").ends_with("/" + e.file)) continue;
      ++found;
      EXPECT_EQ(text(d, "context"), e.context) << e.file;
      EXPECT_EQ(text(d, "provider"), e.file == "spread.json" ? "kiro" : "codex");
      if (e.line) {
        EXPECT_EQ(number(d, "line"), *e.line) << e.file;
      } else {
        EXPECT_TRUE(d.find("line")->is_null()) << e.file;
      }
      EXPECT_TRUE(text(d, "message").starts_with(e.message)) << text(d, "message");
    }
    EXPECT_EQ(found, 1) << e.file;
  }
  // The scan's own diagnostics come first.
  ASSERT_FALSE(diagnostics_of(document).empty());
  EXPECT_FALSE(text(diagnostics_of(document)[0], "context").starts_with("search."));
  EXPECT_TRUE(text(diagnostics_of(document).back(), "context").starts_with("search."));
}

TEST_F(SearchEndToEnd, OnlyTheFirst8000LinesAreExamined) {
  std::vector<std::string> lines{meta("late", "")};
  // resize pads to 8,000 lines with filler after the meta line.
  lines.resize(8000, assistant("filler"));
  std::vector<std::string> at_limit = lines;
  at_limit.back() = assistant("needle");  // line 8,000
  at_limit.push_back("damaged");          // line 8,001: never looked at
  lines.push_back(assistant("needle"));   // line 8,001
  home.codex("late.jsonl", lines);
  home.codex("limit.jsonl", at_limit);

  json::Value document = search(home, {"needle"});
  ASSERT_EQ(sessions_of(document).size(), 1u);
  EXPECT_TRUE(text(sessions_of(document)[0], "sourcePath").ends_with("/limit.jsonl"));
  EXPECT_EQ(number(sessions_of(document)[0], "matchCount"), 1u);
  EXPECT_TRUE(diagnostics_of(document).empty());
}

TEST_F(SearchEndToEnd, StopsReadingOnceTheLimitIsReached) {
  // Sessions 1 and 2 match; 3 to 5 would each raise a diagnostic if their transcripts were read.
  for (int i = 1; i <= 5; ++i) {
    std::string name = "s" + std::to_string(i) + ".jsonl";
    std::vector<std::string> lines{meta("s" + std::to_string(i), ""), assistant("a needle")};
    if (i > 2) lines.push_back("");
    home.codex(name, lines);
    // Descending mtimes put s1 first, so the limit of 2 is reached before s3 is opened.
    home.set_mtime(".codex/sessions/" + name, 10000 - i);
  }
  json::Value two = search(home, {"needle", "--limit", "2"});
  EXPECT_EQ(session_ids(two), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_TRUE(diagnostics_of(two).empty());

  json::Value none = search(home, {"needle", "--limit=0"});
  EXPECT_TRUE(sessions_of(none).empty());
  EXPECT_TRUE(diagnostics_of(none).empty());

  json::Value all = search(home, {"needle"});
  EXPECT_EQ(session_ids(all), (std::vector<std::string>{"s1", "s2"}));
  // Without a limit, s3 to s5 are read; each fails on its blank line and drops out, leaving three
  // diagnostics.
  EXPECT_EQ(diagnostics_of(all).size(), 3u);
}

// Search takes lines 1-400 from the summary pass and reads the rest itself: matches, damaged
// lines and the ends of files on either side of that seam count as in one reading.
TEST_F(SearchEndToEnd, ReadsOnPastTheSummaryLines) {
  // Builds a transcript of the given line count with the meta line first, then replaces the chosen
  // lines by their 1-based numbers.
  auto transcript = [&](const std::string& id, std::size_t lines,
                        const std::vector<std::pair<std::size_t, std::string>>& at) {
    std::vector<std::string> out{meta(id, "")};
    out.resize(lines, assistant("filler"));
    for (const auto& [line, text] : at) out[line - 1] = text;
    return out;
  };
  // Appends the given ending after every line, the last one included.
  auto join = [](const std::vector<std::string>& lines, const char* end) {
    std::string content;
    for (const std::string& line : lines) content += line + end;
    return content;
  };
  home.codex("long.jsonl", transcript("long", 9000,
                                      {{2, assistant("needle at 2")},
                                       {400, assistant("needle at 400")},
                                       {401, assistant("needle at 401")},
                                       {402, assistant("needle at 402")},
                                       {8000, assistant("needle at 8000")},
                                       {8001, assistant("needle at 8001")}}));
  home.codex("blank.jsonl", transcript("blank", 500, {{3, assistant("needle")}, {401, ""}}));
  home.codex("utf8.jsonl",
             transcript("utf8", 500, {{401, "{\"x\":\"\xff\"}"}, {450, assistant("needle")}}));
  home.codex("exact.jsonl", transcript("exact", 400, {{400, assistant("needle")}}));
  // Line 401 is the last, without a line feed; CRLF line ends.
  std::string tail = join(transcript("tail", 400, {}), "\r\n") + assistant("needle");
  home.add(".codex/sessions/tail.jsonl", tail);
  long long mtime = 5000;
  // Descending mtimes fix the result order as long, exact, tail.
  for (const char* name : {"long", "exact", "tail", "blank", "utf8"}) {
    home.set_mtime(std::string(".codex/sessions/") + name + ".jsonl", mtime--);
  }

  json::Value document = search(home, {"needle"});
  EXPECT_EQ(session_ids(document), (std::vector<std::string>{"long", "exact", "tail"}));
  ASSERT_EQ(sessions_of(document).size(), 3u);
  const json::Value& found = sessions_of(document)[0];
  EXPECT_EQ(number(found, "matchCount"), 5u);
  EXPECT_EQ(texts(found, "searchSnippets"),
            (std::vector<std::string>{"needle at 2", "needle at 400", "needle at 401"}));
  EXPECT_EQ(number(sessions_of(document)[1], "matchCount"), 1u);
  EXPECT_EQ(number(sessions_of(document)[2], "matchCount"), 1u);

  std::vector<std::string> failures;
  for (const json::Value& d : diagnostics_of(document)) {
    // The first 16 characters of each message are enough to tell the two failures apart.
    failures.push_back(text(d, "context") + " " + std::to_string(number(d, "line")) + " " +
                       text(d, "message").substr(0, 16));
  }
  EXPECT_EQ(failures, (std::vector<std::string>{"search.jsonl 401 EOF while parsin",
                                                "search.read 401 stream did not c"}));
}

}  // namespace
}  // namespace sessions
