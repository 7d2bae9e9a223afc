// The external-sessions helper under an address-space limit: a transcript line or a metadata file
// that cannot be held is that file's diagnostic, every other file is read as usual, and the
// document is printed; a worker that cannot get its memory leaves its files to the others; the
// run never ends by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json/reader.h"
#include "common/platform/os_error.h"
#include "common/testing/child.h"
#include "common/testing/environment.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLimit = 128 * kMiB;

// 9 MiB of one-digit numbers (longer lines than 8 MiB are parsed into values): each is held as a
// value many times its two bytes, so the line's value needs far more than the limit.
std::string numbers(std::size_t count = 9 * kMiB / 2) {
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) text += "1,";
  text.back() = ']';
  return "[" + text;
}

std::string unholdable_line() {
  return R"({"timestamp":"T","type":"response_item","payload":{"pad":)" + numbers() + "}}";
}

// One diagnostic: provider, file name, line (0 for none), context, message.
using Diagnostic = std::tuple<std::string, std::string, std::uint64_t, std::string, std::string>;

// The member, or null when `v` has none.
json::Value member(const json::Value& v, const char* key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? *m : json::Value();
}

std::string text_of(const json::Value& v, const char* key) {
  const json::Value m = member(v, key);
  return m.is_string() ? m.as_string() : std::string();
}

std::string file_name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// The elements of a list member; none when there is no such list.
std::vector<json::Value> elements(const json::Value& document, const char* key) {
  const json::Value list = member(document, key);
  return list.is_array() ? list.as_array() : std::vector<json::Value>{};
}

std::vector<Diagnostic> diagnostics_of(const json::Value& document, const char* key) {
  std::vector<Diagnostic> out;
  for (const json::Value& d : elements(document, key)) {
    std::uint64_t line = 0;
    member(d, "line").get_u64(line);
    out.emplace_back(text_of(d, "provider"), file_name(text_of(d, "sourcePath")), line,
                     text_of(d, "context"), text_of(d, "message"));
  }
  return out;
}

std::vector<Diagnostic> sorted(std::vector<Diagnostic> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// A member of the summary of `file` (its "sourcePath" ends so); null when there is none.
json::Value summary_member(const json::Value& document, const std::string& file, const char* key) {
  for (const json::Value& s : elements(document, "sessions")) {
    if (file_name(text_of(s, "sourcePath")) == file) return member(s, key);
  }
  return json::Value();
}

// The document of one run in `home` under `limit`, on `cpus` CPUs (0: all).
json::Value document_of_run(const FixtureHome& home, const std::vector<std::string>& args,
                            std::size_t limit, std::size_t cpus) {
  testing_support::Launch l;
  l.program = ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER;
  l.args = args;
  l.env = testing_support::environment_with({{"HOME", home.path()}});
  l.address_space_limit = limit;
  l.cpus = cpus;
  const testing_support::Outcome r = testing_support::run(l);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  json::ParseResult parsed = json::parse(r.out);
  EXPECT_TRUE(parsed.ok()) << r.out.substr(0, 300);
  return parsed.ok() ? std::move(parsed.value()) : json::Value();
}

constexpr const char* kSkipReason =
    "the sanitizer reserves more address space than the limit; the release build runs this test "
    "(scripts/test)";

class HelperMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
    home_.codex("big.jsonl",
                {testing::codex_meta_line("id-big", "/w", "2026-01-01T00:00:00Z"),
                 testing::codex_message_line("user", "hello first", "T1"), unholdable_line(),
                 testing::codex_message_line("assistant", "after the huge line", "T3")});
    // The summary pass ends at line 400: only the search and the load reach line 405.
    std::vector<std::string> deep = {
        testing::codex_meta_line("id-deep", "/w", "2026-01-01T00:00:00Z")};
    for (int i = 2; i <= 404; ++i) {
      deep.push_back(testing::codex_message_line("user", "deep line " + std::to_string(i), "T"));
    }
    deep.push_back(unholdable_line());
    deep.push_back(testing::codex_message_line("assistant", "after the huge line", "T"));
    home_.codex("deep.jsonl", deep);
    home_.codex("small.jsonl",
                {testing::codex_meta_line("id-small", "/w", "2026-01-01T00:00:00Z"),
                 testing::codex_message_line("user", "small session", "T1"),
                 testing::codex_message_line("assistant", "after the huge line", "T2")});
    home_.kiro_metadata("k.json", R"({"session_id":"k-1","pad":)" + numbers() + "}");
    kiro_transcript_ = home_.kiro_transcript(
        "k.jsonl", {testing::kiro_line("Prompt", "kiro words"),
                    testing::kiro_line("AssistantMessage", "after the huge line")});
  }

  // The document of one run under the limit, on one CPU or on all of them.
  json::Value run(const std::vector<std::string>& args, std::size_t cpus) {
    return document_of_run(home_, args, kLimit, cpus);
  }

  // The diagnostics (sorted), exactly: a line that fills the memory while other workers read
  // is read again alone, so every CPU count gives the diagnostics of one.
  void expect_diagnostics(const json::Value& document, const char* member,
                          const std::vector<Diagnostic>& expected, std::size_t cpus) {
    EXPECT_EQ(sorted(diagnostics_of(document, member)), expected) << cpus << " CPUs";
  }

  FixtureHome home_;
  std::string kiro_transcript_;
  const std::string out_of_memory_ = platform::os_error_message(ENOMEM);
};

TEST_F(HelperMemory, Scan) {
  for (std::size_t cpus : {1u, 0u}) {
    SCOPED_TRACE(cpus);
    const json::Value doc = run({"scan"}, cpus);
    EXPECT_EQ(elements(doc, "sessions").size(), 4u);
    expect_diagnostics(doc, "diagnostics",
                       sorted({{"codex", "big.jsonl", 3, "read", "line could not be read"},
                               {"kiro", "k.json", 0, "metadata", out_of_memory_}}),
                       cpus);
    if (cpus != 1) continue;
    // What came before the line that cannot be held stands; the files around it are whole.
    EXPECT_EQ(summary_member(doc, "big.jsonl", "title"), json::Value("hello first"));
    EXPECT_EQ(summary_member(doc, "big.jsonl", "messageCount"), json::Value(1));
    EXPECT_EQ(summary_member(doc, "deep.jsonl", "messageCount"), json::Value(399));
    EXPECT_EQ(summary_member(doc, "small.jsonl", "messageCount"), json::Value(2));
    EXPECT_EQ(summary_member(doc, "k.jsonl", "title"), json::Value("kiro words"));
    EXPECT_EQ(summary_member(doc, "k.jsonl", "messageCount"), json::Value(2));
  }
}

TEST_F(HelperMemory, Search) {
  for (std::size_t cpus : {1u, 0u}) {
    SCOPED_TRACE(cpus);
    const json::Value doc = run({"search", "after the huge line"}, cpus);
    // The sessions whose transcripts could be read are found; the two whose search reached a
    // line that cannot be held are diagnostics.
    std::vector<std::string> found;
    for (const json::Value& s : elements(doc, "sessions")) {
      found.push_back(file_name(text_of(s, "sourcePath")));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"k.jsonl", "small.jsonl"}));
    expect_diagnostics(doc, "diagnostics",
                       sorted({{"codex", "big.jsonl", 3, "read", "line could not be read"},
                               {"kiro", "k.json", 0, "metadata", out_of_memory_},
                               {"codex", "big.jsonl", 3, "search.read", out_of_memory_},
                               {"codex", "deep.jsonl", 405, "search.read", out_of_memory_}}),
                       cpus);
  }
}

TEST_F(HelperMemory, Load) {
  struct Case {
    std::string provider;
    std::string path;
    std::size_t entries;
    std::vector<Diagnostic> errors;  // in the order of the document
  };
  const Case cases[] = {
      {"codex",
       home_.path(".codex/sessions/big.jsonl"),
       1,
       {{"codex", "big.jsonl", 3, "read", "line could not be read"},
        {"codex", "big.jsonl", 3, "read", out_of_memory_}}},
      {"codex",
       home_.path(".codex/sessions/deep.jsonl"),
       403,
       {{"codex", "deep.jsonl", 405, "read", out_of_memory_}}},
      {"kiro", kiro_transcript_, 2, {{"kiro", "k.json", 0, "metadata", out_of_memory_}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const json::Value doc = run({"load", "--provider", c.provider, "--source-path", c.path}, 1);
    EXPECT_EQ(elements(doc, "entries").size(), c.entries);
    EXPECT_EQ(diagnostics_of(doc, "parseErrors"), c.errors);
  }
}

// A line the summary pass holds, but whose text the search cannot take as well (the message's
// 40 MiB text, copied to be searched): the search of that transcript ends on the line, and the
// summary is whole.
TEST(HelperMemorySearch, TextThatOnlyTheSummaryHolds) {
  if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
  FixtureHome home;
  home.codex("s.jsonl", {testing::codex_meta_line("id-s", "/w", "2026-01-01T00:00:00Z"),
                         testing::codex_message_line("user", "hello first", "T1"),
                         testing::codex_message_line("assistant",
                                                     std::string(40 * kMiB, 'x') + " needle", "T2"),
                         testing::codex_message_line("assistant", "after", "T3")});
  const std::size_t limit = 176 * kMiB;
  const json::Value scanned = document_of_run(home, {"scan"}, limit, 1);
  EXPECT_EQ(diagnostics_of(scanned, "diagnostics"), std::vector<Diagnostic>{});
  EXPECT_EQ(summary_member(scanned, "s.jsonl", "messageCount"), json::Value(3));
  const json::Value found = document_of_run(home, {"search", "needle"}, limit, 1);
  EXPECT_EQ(elements(found, "sessions").size(), 0u);
  EXPECT_EQ(diagnostics_of(found, "diagnostics"),
            (std::vector<Diagnostic>{
                {"codex", "s.jsonl", 3, "search.read", platform::os_error_message(ENOMEM)}}));
}

// A run of the helper in `home` with `args`, under no limit and on every CPU until set.
testing_support::Launch launch_in(const FixtureHome& home, const std::vector<std::string>& args) {
  testing_support::Launch l;
  l.program = ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER;
  l.args = args;
  l.env = testing_support::environment_with({{"HOME", home.path()}});
  return l;
}

// The least address-space limit (in steps of 1 MiB) under which the program lists an empty HOME
// on `cpus` CPUs: what its own code and libraries take. Nothing when it runs under no limit that
// low.
std::optional<std::size_t> least_limit_to_run(std::size_t cpus) {
  const FixtureHome empty;
  testing_support::Launch l;
  l.program = ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER;
  l.args = {"scan"};
  l.env = testing_support::environment_with({{"HOME", empty.path()}});
  l.cpus = cpus;
  for (std::size_t limit = 16 * kMiB; limit <= 256 * kMiB; limit += kMiB) {
    l.address_space_limit = limit;
    if (testing_support::run(l).status == 0) return limit;
  }
  return std::nullopt;
}

// Limits from where the program barely runs to where its workers have threads, on four CPUs: each
// run prints the same document as a run without a limit or, where the sessions' work cannot be
// held, the program's own report with status 1; never does a signal end it. A worker thread that
// cannot get its memory leaves its files to the others.
TEST(HelperMemoryWorkers, TightLimitsOnFourCpus) {
  if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
  constexpr std::size_t kCpus = 4;
  const std::optional<std::size_t> least = least_limit_to_run(kCpus);
  ASSERT_TRUE(least.has_value());
  FixtureHome home;
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::to_string(i);
    home.claude(
        "p/c" + id + ".jsonl",
        {testing::claude_line({.text = "hello needle " + id}),
         testing::claude_line({.type = "assistant", .role = "assistant", .text = "reply " + id})});
  }
  const std::string report =
      "Error: write JSON response\n\nCaused by:\n    " + platform::os_error_message(ENOMEM) + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan"}, std::vector<std::string>{"search", "needle"}}) {
    SCOPED_TRACE(args[0]);
    testing_support::Launch l = launch_in(home, args);
    const testing_support::Outcome plenty = testing_support::run(l);
    ASSERT_EQ(plenty.status, 0) << plenty.err;
    ASSERT_EQ(elements(json::parse(plenty.out).value(), "sessions").size(), 40u);
    l.cpus = kCpus;
    std::size_t complete = 0;
    for (std::size_t limit = *least; limit <= *least + 128 * kMiB; limit += kMiB) {
      SCOPED_TRACE(std::to_string(limit / kMiB) + " MiB");
      l.address_space_limit = limit;
      const testing_support::Outcome r = testing_support::run(l);
      ASSERT_FALSE(r.killed);
      ASSERT_EQ(r.signal, 0) << r.err.substr(0, 300);
      if (r.status == 0) {
        ++complete;
        EXPECT_TRUE(r.out == plenty.out) << r.out.substr(0, 300);
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, report);
      }
    }
    // Forty small sessions fit in all but the least limits.
    EXPECT_GE(complete, 120u);
  }
}

// How often `part` occurs in `text`.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// A metadata file of about `mib` MiB: the summary's members, then a history of small records
// whose value takes many times the text's size while it is parsed.
std::string large_metadata(int index, std::size_t mib) {
  const std::string id = std::to_string(index);
  const std::string record = R"({"a":1,"b":[1,2,3],"c":"word word word word word word word"},)";
  std::string history = "[";
  history.reserve(mib * kMiB + record.size());
  while (history.size() < mib * kMiB) history += record;
  history.back() = ']';
  return R"({"session_id":"k-)" + id + R"(","cwd":"/w/)" + id +
         R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-0)" +
         std::to_string(index + 1) + R"(T00:00:00Z","title":"title )" + id + R"(","history":)" +
         history + "}";
}

// Under each limit of a sweep, the run on four CPUs gives what the run on one CPU gives, byte
// for byte: the same document (a metadata file that one worker reads alone is read with four,
// however the others' work meets it in memory), or the same report with status 1. The sweep
// reaches from where no metadata file can be held to where every one is.
TEST(HelperMemoryWorkers, FourCpusAnswerAsOneUnderEveryLimit) {
  if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
  FixtureHome home;
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) {
    const std::string stem = "s" + std::to_string(i);
    home.kiro_metadata(stem + ".json", large_metadata(i, 5 + static_cast<std::size_t>(i % 3)));
    home.kiro_transcript(stem + ".jsonl",
                         {testing::kiro_line("Prompt", "prompt " + std::to_string(i)),
                          testing::kiro_line("AssistantMessage", "answer needle")});
    home.set_mtime(".kiro/sessions/cli/" + stem + ".json", 1700000000 + i);
    home.set_mtime(".kiro/sessions/cli/" + stem + ".jsonl", 1700000000 + i);
  }
  const std::string out_of_memory = platform::os_error_message(ENOMEM);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan"}, std::vector<std::string>{"search", "needle"}}) {
    SCOPED_TRACE(args[0]);
    testing_support::Launch l = launch_in(home, args);
    // A run prints only at its end: an unoptimised build on a busy machine may take minutes.
    l.guard_seconds = 300;
    std::size_t none_held = 0, all_held = 0, mismatches = 0;
    for (std::size_t limit = 96 * kMiB; limit <= 416 * kMiB; limit += 32 * kMiB) {
      SCOPED_TRACE(std::to_string(limit / kMiB) + " MiB");
      l.address_space_limit = limit;
      l.cpus = 1;
      const testing_support::Outcome one = testing_support::run(l);
      ASSERT_FALSE(one.killed);
      ASSERT_EQ(one.signal, 0) << one.err.substr(0, 300);
      if (one.status == 0) {
        const json::Value doc = json::parse(one.out).value();
        std::size_t unheld = 0;
        for (const Diagnostic& d : diagnostics_of(doc, "diagnostics")) {
          if (std::get<3>(d) == "metadata" && std::get<4>(d) == out_of_memory) ++unheld;
        }
        none_held += unheld == kFiles ? 1 : 0;
        all_held += unheld == 0 ? 1 : 0;
      }
      l.cpus = 4;
      const testing_support::Outcome four = testing_support::run(l);
      ASSERT_FALSE(four.killed);
      EXPECT_EQ(four.signal, 0) << four.err.substr(0, 300);
      EXPECT_EQ(four.status, one.status) << four.err.substr(0, 300);
      EXPECT_EQ(four.err, one.err);
      const bool same = four.out == one.out;
      mismatches += same ? 0 : 1;
      EXPECT_TRUE(same) << "files out of memory: " << count_of(one.out, out_of_memory)
                        << " with one CPU, " << count_of(four.out, out_of_memory) << " with four";
    }
    EXPECT_EQ(mismatches, 0u);
    // The sweep crosses the limit from which one worker holds every metadata file.
    EXPECT_GE(none_held, 1u);
    EXPECT_GE(all_held, 1u);
  }
}

}  // namespace
}  // namespace sessions
