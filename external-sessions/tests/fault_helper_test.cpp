// The external-sessions helper under faults: broken standard descriptors, transcripts that change
// while they are read, huge and deeply nested lines, devices, FIFOs and link loops among the
// session files, and folders nested far past the path length limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "common/testing/child.h"
#include "common/testing/environment.h"
#include "common/tests/fault_support.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;
using testing_support::Input;
using testing_support::Launch;
using testing_support::Outcome;
using testing_support::Output;

const std::string kHelper = ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER;

Outcome run_in(const FixtureHome& home, const std::vector<std::string>& args,
               Output output = Output::Pipe, Input input = Input::Text) {
  Launch l;
  l.program = kHelper;
  l.args = args;
  l.env = testing_support::environment_with({{"HOME", home.path()}});
  l.output = output;
  l.input = input;
  l.guard_seconds = 60;  // a safety limit: a run that reads without end is killed and fails
  return testing_support::run(l);
}

// The run ended normally with one document on one line; the document, parsed.
json::Value document_of(const Outcome& r) {
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (r.out.empty() || r.out.back() != '\n') {
    ADD_FAILURE() << "no line feed at the end: " << r.out.substr(0, 200);
    return json::Value();
  }
  const std::string text = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  json::ParseResult parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text.substr(0, 300);
  return parsed.ok() ? std::move(parsed.value()) : json::Value();
}

std::size_t count_of(const json::Value& document, const char* member) {
  const json::Value* list = document.is_object() ? document.find(member) : nullptr;
  return list != nullptr && list->is_array() ? list->as_array().size() : 0;
}

TEST(HelperFault, BrokenStandardDescriptors) {
  FixtureHome home;
  const std::string path =
      home.codex("a.jsonl", {testing::codex_meta_line("id-1", "/w", "2026-01-01T00:00:00Z"),
                             testing::codex_message_line("user", "hello", "2026-01-01T00:00:01Z")});
  const std::vector<std::string> scan = {"scan"};
  const std::vector<std::string> load = {"load", "--provider", "codex", "--source-path", path};
  const std::string broken_pipe =
      "Error: write JSON response\n\nCaused by:\n    Broken pipe (os error 32)\n";
  const std::string full =
      "Error: write JSON response\n\nCaused by:\n    No space left on device (os error 28)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Input input;
    Output output;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"scan, stdin closed", scan, Input::Closed, Output::Pipe, 0, ""},
      {"load, stdin closed", load, Input::Closed, Output::Pipe, 0, ""},
      {"scan, stdin and stdout closed", scan, Input::Closed, Output::Closed, 0, ""},
      {"scan, stdout without reader", scan, Input::Text, Output::GoneReader, 1, broken_pipe},
      {"load, stdout without reader", load, Input::Text, Output::GoneReader, 1, broken_pipe},
      {"search, stdout without reader",
       {"search", "hello"},
       Input::Text,
       Output::GoneReader,
       1,
       broken_pipe},
      {"load, stdout full", load, Input::Text, Output::DevFull, 1, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run_in(home, c.args, c.output, c.input);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.output == Output::Pipe) {
      const json::Value doc = document_of(r);
      EXPECT_EQ(count_of(doc, c.args[0] == "load" ? "entries" : "sessions"), 1u) << r.out;
    }
  }
}

// A writer appends to, truncates and rewrites transcripts while scans, searches and loads read
// them: every run ends normally with one whole document.
TEST(HelperFault, TranscriptChangesWhileRead) {
  FixtureHome home;
  std::vector<std::string> lines = {testing::codex_meta_line("id-g", "/w", "2026-01-01T00:00:00Z")};
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(testing::codex_message_line(i % 2 ? "assistant" : "user",
                                                "message number " + std::to_string(i),
                                                "2026-01-01T00:00:01Z"));
  }
  const std::string growing = home.codex("g.jsonl", lines);
  const std::string claude =
      home.claude("p/c.jsonl", {testing::claude_line({.text = "claude text one"}),
                                testing::claude_line({.text = "claude text two", .uuid = "u-2"})});
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const std::string body = [&] {
      std::string all;
      for (const std::string& l : lines) all += l + "\n";
      return all;
    }();
    for (std::size_t round = 0; !done.load(); ++round) {
      {
        std::ofstream out(growing, std::ios::app | std::ios::binary);
        out << testing::codex_message_line("user", "appended " + std::to_string(round), "T")
            << "\n";
      }
      // Cut in the middle of a line, then back to a whole file.
      ::truncate(growing.c_str(), static_cast<off_t>(body.size() / (2 + round % 5) + 7));
      ::truncate(claude.c_str(), static_cast<off_t>(round % 300));
      std::ofstream(growing, std::ios::trunc | std::ios::binary) << body;
      std::ofstream(claude, std::ios::app | std::ios::binary)
          << testing::claude_line({.text = "more"}) << "\n";
    }
  });
  const std::vector<std::vector<std::string>> runs = {
      {"scan"},
      {"search", "message number 2999"},
      {"search", "appended"},
      {"load", "--provider", "codex", "--source-path", growing},
      {"load", "--provider", "claude", "--source-path", claude},
  };
  for (int round = 0; round < 6; ++round) {
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(args[0] + " " + args.back());
      document_of(run_in(home, args));
    }
  }
  done = true;
  writer.join();
}

// A huge line and lines nested far past the reader's limit: scan, search and load read past them
// or report them, and never fail the run.
void check_big_and_deep_lines(std::size_t big_bytes) {
  FixtureHome home;
  const std::string needle = "needleattheend";
  const std::string big = home.codex(
      "big.jsonl",
      {testing::codex_meta_line("id-big", "/w", "2026-01-01T00:00:00Z"),
       testing::codex_message_line("user", std::string(big_bytes, 'a') + " " + needle,
                                   "2026-01-01T00:00:01Z"),
       testing::codex_message_line("assistant", "after the big line", "2026-01-01T00:00:02Z")});
  const std::string bad = home.codex(
      "bad.jsonl",
      {testing::codex_meta_line("id-bad", "/w", "2026-01-01T00:00:00Z"),
       std::string(big_bytes, '{'),
       R"({"timestamp":"T","type":"response_item","payload":)" +
           fault_testing::nested_arrays(10000) + "}",
       fault_testing::nested_arrays(1000000),
       testing::codex_message_line("assistant", "after the bad lines", "2026-01-01T00:00:02Z")});

  const json::Value scanned = document_of(run_in(home, {"scan"}));
  EXPECT_EQ(count_of(scanned, "sessions"), 2u);
  EXPECT_GE(count_of(scanned, "diagnostics"), 3u);

  // The big line is read whole: its last word is found, and so is the line after it.
  for (const std::string& query : {needle, std::string("after the big line")}) {
    const json::Value found = document_of(run_in(home, {"search", query}));
    ASSERT_EQ(count_of(found, "sessions"), 1u) << query;
    EXPECT_EQ(found.find("sessions")->as_array()[0].find("sourcePath")->as_string(), big);
  }
  // A transcript with lines that cannot be parsed is left out of a content search.
  const json::Value after = document_of(run_in(home, {"search", "after the bad lines"}));
  EXPECT_EQ(count_of(after, "sessions"), 0u);
  EXPECT_EQ(count_of(after, "diagnostics"), count_of(scanned, "diagnostics") + 1);

  const json::Value loaded =
      document_of(run_in(home, {"load", "--provider", "codex", "--source-path", big}));
  EXPECT_EQ(count_of(loaded, "entries"), 2u);
  EXPECT_EQ(count_of(loaded, "parseErrors"), 0u);
  const json::Value damaged =
      document_of(run_in(home, {"load", "--provider", "codex", "--source-path", bad}));
  EXPECT_EQ(count_of(damaged, "entries"), 1u);
  // Each of the three bad lines is reported.
  std::set<std::uint64_t> bad_lines;
  for (const json::Value& e : damaged.find("parseErrors")->as_array()) {
    std::uint64_t line = 0;
    if (e.find("line")->get_u64(line)) bad_lines.insert(line);
  }
  EXPECT_EQ(bad_lines, (std::set<std::uint64_t>{2, 3, 4}));
}

TEST(HelperFault, BigAndDeepLines) {
  check_big_and_deep_lines(16u << 20);
}
TEST(HelperFaultSlow, DISABLED_HundredMegabyteLine) {
  check_big_and_deep_lines(100u << 20);
}

// Devices, FIFOs and links that loop, named like session files or folders: a scan must not read
// a device or wait on a FIFO, and it ends.
TEST(HelperFault, DevicesFifosAndLinkLoops) {
  FixtureHome home;
  home.codex("real.jsonl", {testing::codex_meta_line("id-r", "/w", "2026-01-01T00:00:00Z"),
                            testing::codex_message_line("user", "real one", "T")});
  home.link(".codex/sessions/zero.jsonl", "/dev/zero");
  home.link(".codex/sessions/random.jsonl", "/dev/urandom");
  home.link(".codex/sessions/null.jsonl", "/dev/null");
  home.link(".claude/projects/p/zero.jsonl", "/dev/zero");
  home.link(".kiro/sessions/cli/zero.json", "/dev/zero");
  home.link(".codex/sessions/loop", ".");
  home.link(".codex/sessions/2026/up", home.path(".codex"));
  ASSERT_EQ(::mkfifo(home.path(".codex/sessions/fifo.jsonl").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(home.path(".claude/projects/p/fifo.jsonl").c_str(), 0644), 0);

  const json::Value scanned = document_of(run_in(home, {"scan"}));
  ASSERT_TRUE(scanned.is_object());
  bool real = false;
  for (const json::Value& s : scanned.find("sessions")->as_array()) {
    if (s.find("title")->as_string() == "real one") real = true;
  }
  EXPECT_TRUE(real) << "the ordinary session is listed";
  const json::Value found = document_of(run_in(home, {"search", "real one"}));
  EXPECT_GE(count_of(found, "sessions"), 1u);
}

// Folders nested 10,000 levels under the provider folder, far past the path length limit: the
// scan ends normally and still lists the session at the top.
TEST(HelperFault, DeepFolders) {
  FixtureHome home;
  home.codex("top.jsonl", {testing::codex_meta_line("id-t", "/w", "2026-01-01T00:00:00Z"),
                           testing::codex_message_line("user", "top session", "T")});
  fault_testing::DeepChain chain(home.path(".codex/sessions"), "d", 10000, "deep.jsonl");
  ASSERT_EQ(chain.depth(), 10000);
  const json::Value scanned = document_of(run_in(home, {"scan"}));
  EXPECT_GE(count_of(scanned, "sessions"), 1u);
  document_of(run_in(home, {"search", "top session"}));
}

}  // namespace
}  // namespace sessions
