/*
 * Table tests of how one parsed transcript line becomes text and an entry. first_text gathers
 * trimmed text from strings, arrays and objects. compact_metadata keeps a few identifying members
 * in key order. transcript_entry builds on them for each provider: it picks a role from that
 * provider's fields, and lines with no usable role or text give no entry.
 */
#include "external-sessions/src/lib/sessions/entry.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace sessions {
namespace {

// A malformed fixture fails here with its own text, so a typo in a case does not pass for a wrong
// answer from the code under test.
json::Value parse(std::string_view text) {
  json::ParseResult r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.value();
}

TEST(FirstText, Table) {
  struct Case {
    const char* json;
    // nullopt means no non-blank text anywhere in the value; numbers, booleans and null never
    // count as text.
    std::optional<std::string> expected;
  };
  // In the array case, strings, nested arrays and objects' "text" each give one piece. Blank and
  // non-string items are skipped, each piece is trimmed, and the pieces are joined with line
  // feeds: "one\ntwo\nthree\nfour". In an object, an empty "text" and a numeric "data" are passed
  // over for "content", and "title" and "body" are never read.
  const Case cases[] = {
      {R"("  \t ")", std::nullopt},
      {R"("  word \n")", "word"},
      {R"("a\u2003")", "a"},  // EM SPACE is Unicode white space
      {R"(["one", "", 3, ["two", " three "], {"text": "four"}])", "one\ntwo\nthree\nfour"},
      {R"([])", std::nullopt},
      {R"([null, 1, 2.5, false])", std::nullopt},
      {R"({"text": "", "data": 5, "content": "from content"})", "from content"},
      {R"({"result": "r", "message": {"content": [{"text": "nested"}]}})", "nested"},
      {R"({"title": "t", "body": "b"})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(42)", std::nullopt},
      {R"(true)", std::nullopt},
      {R"(["  ", {"text": " x "}, "  "])", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_text(parse(c.json)), c.expected) << c.json;
  }
}

TEST(CompactMetadata, KeepsOnlyIdentifyingMembersInKeyOrder) {
  json::Value m = compact_metadata(parse(
      R"({"uuid":null,"type":"user","message":{"role":"user"},"timestamp":3,"cwd":"/w","kind":[1]})"));
  // "message" is dropped even though it is an object, while "kind" keeps its array and "uuid"
  // keeps its null, so members are chosen by name, not by type.
  EXPECT_EQ(json::to_compact(m),
            R"({"cwd":"/w","kind":[1],"timestamp":3,"type":"user","uuid":null})");
  // A value that is not an object, or an object with none of the kept names, gives an empty object
  // rather than nothing.
  EXPECT_EQ(json::to_compact(compact_metadata(parse(R"([{"type":"user"}])"))), "{}");
  EXPECT_EQ(json::to_compact(compact_metadata(parse(R"({"other":1})"))), "{}");
}

struct EntryCase {
  Provider provider;
  const char* line;
  // text and timestamp default to empty, so a case spells them out only when it expects one.
  std::optional<std::string> role;  // absent: no entry
  std::string text = {};
  std::string timestamp = {};
};

// The Codex case with timestamp 7 expects an empty timestamp, so only a string is taken. A Codex
// reasoning item or a bare function call with only arguments gives no entry, while one with a
// result is a tool entry with that result as text.
TEST(TranscriptEntry, RoleTables) {
  const EntryCase cases[] = {
      // Codex: the payload decides; role first, then the payload's type.
      {Provider::Codex, R"({"payload":{"role":"developer","content":"rules"}})", "system", "rules"},
      {Provider::Codex, R"({"payload":{"role":"user","content":"hi"},"timestamp":"T"})", "user",
       "hi", "T"},
      {Provider::Codex, R"({"payload":{"role":"assistant","content":"a"}})", "assistant", "a"},
      {Provider::Codex, R"({"payload":{"type":"function_call","arguments":"x","result":"r"}})",
       "tool", "r"},
      {Provider::Codex, R"({"payload":{"type":"tool_result","output":"o","text":"t"}})", "tool",
       "t"},
      {Provider::Codex, R"({"payload":{"type":"custom_tool_call_output","text":"out"}})", "tool",
       "out"},
      {Provider::Codex, R"({"payload":{"type":"reasoning","text":"thinking"}})", std::nullopt},
      {Provider::Codex, R"({"payload":{"role":"tool","type":"message","text":"t"}})", std::nullopt},
      {Provider::Codex, R"({"payload":{"role":"","type":"tool_call","text":"t"}})", "tool", "t"},
      {Provider::Codex, R"({"payload":{"role":"","type":"message","text":"t"}})", std::nullopt},
      {Provider::Codex, R"({"payload":{"type":"function_call","name":"shell","arguments":"{}"}})",
       std::nullopt},
      {Provider::Codex, R"({"type":"user","text":"no payload"})", std::nullopt},
      {Provider::Codex, R"({"payload":{"role":"user","content":"x"},"timestamp":7})", "user", "x",
       ""},
      // Claude Code: the message's role wins over the line's type.
      {Provider::Claude, R"({"type":"user","message":{"role":"","content":"x"}})", "", "x"},
      {Provider::Claude, R"({"type":"assistant","message":{"role":"assistant","content":"a"}})",
       "assistant", "a"},
      {Provider::Claude, R"({"type":"user","message":{"role":"tool_result","content":"r"}})",
       "tool", "r"},
      {Provider::Claude, R"({"type":"queue-operation","content":"queued text"})", std::nullopt},
      {Provider::Claude, R"({"type":"summary","data":"sum"})", "summary", "sum"},
      {Provider::Claude, R"({"type":"ai-title","text":"Title"})", "ai-title", "Title"},
      {Provider::Claude,
       R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","input":{}}]}})",
       std::nullopt},
      {Provider::Claude, R"({"type":"my_tool_event","message":{"role":"robot","content":"r"}})",
       "tool", "r"},
      {Provider::Claude, R"({"type":"x","message":{"content":"m"},"text":"line"})", "x", "m"},
      {Provider::Claude, R"({"type":"x","message":{"content":5},"text":"line"})", "x", "line"},
      {Provider::Claude, R"("  bare string ")", "", "bare string"},
      // Kiro CLI: the kind decides; the timestamp is never taken.
      {Provider::Kiro, R"({"kind":"Prompt","data":{"content":"p"},"timestamp":"T"})", "user", "p",
       ""},
      {Provider::Kiro, R"({"kind":"AssistantMessage","data":"a"})", "assistant", "a"},
      {Provider::Kiro, R"({"kind":"ToolResults","data":["r"]})", "tool", "r"},
      {Provider::Kiro, R"({"kind":"ToolUseStart","data":"u"})", "tool", "u"},
      {Provider::Kiro, R"({"kind":"tooluse","data":"u"})", std::nullopt},
      {Provider::Kiro, R"({"kind":"Prompt","data":"   "})", std::nullopt},
      {Provider::Kiro, R"({"kind":"Prompt","content":"outside data"})", std::nullopt},
  };
  for (const EntryCase& c : cases) {
    std::optional<TranscriptEntry> e = transcript_entry(c.provider, parse(c.line));
    // ASSERT rather than EXPECT: a mismatch stops the loop, so the *c.role below is reached only
    // when a role was expected.
    ASSERT_EQ(e.has_value(), c.role.has_value()) << c.line;
    if (!e) continue;
    EXPECT_EQ(e->role, *c.role) << c.line;
    EXPECT_EQ(e->text, c.text) << c.line;
    EXPECT_EQ(e->timestamp, c.timestamp) << c.line;
  }
}

// Metadata comes from the whole line, not from the part that decided the role.
TEST(TranscriptEntry, MetadataIsTheWholeLinesIdentifyingMembers) {
  std::optional<TranscriptEntry> e = transcript_entry(
      Provider::Kiro, parse(R"({"kind":"Prompt","data":"p","timestamp":"T","uuid":"u"})"));
  ASSERT_TRUE(e);
  EXPECT_EQ(json::to_compact(e->metadata), R"({"kind":"Prompt","timestamp":"T","uuid":"u"})");
  e = transcript_entry(Provider::Codex,
                       parse(R"({"type":"response_item","payload":{"role":"user","text":"x"}})"));
  ASSERT_TRUE(e);
  // The Codex payload's role and text stay out; only the top-level type is kept.
  EXPECT_EQ(json::to_compact(e->metadata), R"({"type":"response_item"})");
}

}  // namespace
}  // namespace sessions
