/*
 * Pins down the JSON that the output layer writes for session summaries, transcript entries and
 * diagnostics, and how print_json_to behaves on a file descriptor. The writers are checked for the
 * fixed member order and defaults of a summary, for string escaping and the replacement of bytes
 * that are not UTF-8, and for entry metadata keys coming out sorted. The tests also check that
 * each printed document takes exactly one line, and that a failed write comes back as a WriteError
 * carrying the errno.
 */
#include "external-sessions/src/lib/output/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "common/json/reader.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

// A default summary still writes every member, in a fixed order, with null for each unset
// optional.
TEST(JsonOutput, SummaryWritesAllMembersInOrder) {
  ExternalSessionSummary s;
  EXPECT_EQ(to_json(s),
            R"({"provider":"","providerName":"","sessionId":"","title":"","projectPath":"",)"
            R"("sourcePath":"","createdAt":"","updatedAt":"","modifiedAtEpoch":0,"messageCount":0,)"
            R"("hasToolActivity":false,"parseStatus":"ok","parseErrors":[],"parentSessionId":null,)"
            R"("searchSnippet":null,"searchSnippets":[],"matchCount":0})");
  // The maximum uint64 must come out as the full integer 18446744073709551615, not rounded or
  // negative.
  s.modified_at_epoch = UINT64_MAX;
  s.parent_session_id = "p";
  s.search_snippet = "one";
  s.search_snippets = {"one", "two"};
  // The source path holds the byte 0xff, which is not valid UTF-8; the expected text below shows
  // it replaced by U+FFFD.
  s.parse_errors.push_back(diagnostic(Provider::Kiro,
                                      "/a\xff"
                                      "b",
                                      7, kContextJsonl, "bad"));
  json::ParseResult r = json::parse(to_json(s));
  ASSERT_TRUE(r.ok());
  // Seventeen top-level members in all, counted after a round trip through the reader.
  EXPECT_EQ(r.value().as_object().size(), 17u);
  std::string text = to_json(s);
  EXPECT_NE(text.find(R"("modifiedAtEpoch":18446744073709551615)"), std::string::npos);
  EXPECT_NE(text.find(R"("parseErrors":[{"provider":"kiro","sourcePath":"/a)"
                      "\uFFFD"
                      R"(b","parser":)"
                      R"("zorvelqovas-external-sessions-helper/0.1.0","line":7,"context":"jsonl",)"
                      R"("message":"bad"}],"parentSessionId":"p","searchSnippet":"one",)"
                      R"("searchSnippets":["one","two"],"matchCount":0})"),
            std::string::npos)
      << text;
}

TEST(JsonOutput, EscapingAndEntryMetadata) {
  TranscriptEntry e;
  e.role = "user";
  // Only the quote, backslash, tab, line feed and the 0x01 control byte are escaped; é, the
  // solidus and 0x7f pass through as raw bytes.
  e.text = "q\"b\\t\tn\n\x01 \u00e9/\x7f";
  e.metadata = json::Object{};
  EXPECT_EQ(to_json(e),
            "{\"role\":\"user\",\"timestamp\":\"\",\"text\":\"q\\\"b\\\\t\\tn\\n\\u0001 "
            "\u00e9/\x7f\",\"metadata\":{}}");
  json::ParseResult line = json::parse(R"({"z":{"b":1,"a":[{"y":2,"x":1.5}]},"c":-0.0})");
  ASSERT_TRUE(line.ok());
  e.metadata = line.value();
  // Metadata keys come out sorted at every depth (c before z, a before b, x before y), and -0.0
  // keeps its sign.
  EXPECT_NE(to_json(e).find(R"("metadata":{"c":-0.0,"z":{"a":[{"x":1.5,"y":2}],"b":1}}})"),
            std::string::npos)
      << to_json(e);
  ParseDiagnostic d = diagnostic(Provider::Codex, "/p", std::nullopt, kContextOpen,
                                 std::string(kMessageOpenFailed));
  // A diagnostic without a line number writes "line":null rather than leaving the member out.
  EXPECT_EQ(to_json(d), R"({"provider":"codex","sourcePath":"/p","parser":)"
                        R"("zorvelqovas-external-sessions-helper/0.1.0","line":null,)"
                        R"("context":"open","message":"source file could not be opened"})");
}

TEST(JsonOutput, DocumentsAreOneLine) {
  testing::FixtureHome home;
  std::string path = home.path("out");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // An empty optional means the whole document was written.
  EXPECT_FALSE(print_json_to(fd, ScanResponse{}));
  TranscriptResponse t;
  t.entries.resize(3000);  // more than one buffer's worth
  // The line feed in each text must be escaped, or this document would spill across several lines.
  for (auto& e : t.entries) e.text = std::string(100, 'x') + "\n";
  EXPECT_FALSE(print_json_to(fd, t));
  ::close(fd);
  std::ifstream in(path);
  std::string first, second, rest;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, R"({"sessions":[],"diagnostics":[]})");
  json::ParseResult r = json::parse(second);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().find("entries")->as_array().size(), 3000u);
  // Exactly two lines: each document ends with a single newline, and nothing follows.
  EXPECT_FALSE(std::getline(in, rest));
}

TEST(JsonOutput, WriteFailuresAreReported) {
  // Every write to /dev/full fails with ENOSPC, so the error must come back rather than be lost.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::optional<WriteError> e = print_json_to(full, ScanResponse{});
  ::close(full);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->error_number, ENOSPC);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // With SIGPIPE ignored, writing to a pipe whose read end is closed returns EPIPE instead of
  // ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  e = print_json_to(fds[1], ScanResponse{});
  ::close(fds[1]);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->error_number, EPIPE);
}

}  // namespace
}  // namespace sessions
