// The helper's output does not depend on how many CPUs it may use: every command prints the same
// bytes when the program runs on one CPU (one worker) as on two, three or all of them, over
// generated HOME folders full of what makes the order visible: parse errors and unreadable lines
// (diagnostics in file order), equal times and titles (ties in the stable sort), links, folders,
// FIFOs and unreadable names among the session files, long transcripts (search reading on past
// the summary's 400 lines, up to 8,000) and limits (search stopping early).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "common/testing/child.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;
using testing::json_text;

// Runs the helper from a thread pinned to the first `cpus` CPUs of the process's mask (all of them
// when 0); the program inherits the mask and sizes its pool by it.
testing_support::Outcome run_on_cpus(std::size_t cpus, const std::vector<std::string>& args,
                                     const std::string& home) {
  testing_support::Outcome result;
  std::thread([&] {
    if (cpus != 0 && !testing_support::keep_first_cpus(cpus)) ADD_FAILURE() << "sched_setaffinity";
    result = testing::run_helper(args, home);
  }).join();
  return result;
}

// A random HOME of about 90 sessions. Lines are mostly messages, with every kind of damage mixed
// in; a few transcripts are long enough for search to read on past line 400 and past 8,000.
class Corpus {
 public:
  explicit Corpus(unsigned seed) : rng_(seed) {
    for (int i = 0; i < 30; ++i) claude_session(i);
    for (int i = 0; i < 30; ++i) codex_session(i);
    for (int i = 0; i < 15; ++i) kiro_session(i);
    special_files();
  }

  const FixtureHome& home() const { return home_; }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // Message text: words with the needle in some of them, spelled in any case, non-ASCII words
  // and the two characters whose lowercase is ASCII.
  std::string text() {
    static const char* const kWords[] = {
        "the",     "build",    "Needle",   "needle", "NEEDLE", "file", "Straße", "café",
        "\u0130d", "\u212Aey", "src/main", "ok",     "  ",     "\n",   "\t",     "value"};
    std::string out;
    std::size_t n = 1 + pick(12);
    for (std::size_t i = 0; i < n; ++i) {
      std::string word = kWords[pick(std::size(kWords))];
      // The needle is rare, so that sessions differ in whether and where they hold it.
      if (word.find("eedle") != std::string::npos && !chance(0.05)) word = "thread";
      if (word.find("EEDLE") != std::string::npos && !chance(0.05)) word = "THREAD";
      out += word;
      out += ' ';
    }
    return out;
  }

  std::string timestamp() { return "2026-01-0" + std::to_string(1 + pick(3)) + "T00:00:00Z"; }

  // A line that is not a message of any provider's, or not a line that parses.
  std::string damage() {
    switch (pick(12)) {
      case 0:
        return "";
      case 1:
        return " \t ";
      case 2:
        return "{";
      case 3:
        return "{\"type\":\"user\"} trailing";
      case 4:
        return "{\"x\":\"\xff\"}";  // not UTF-8
      case 5:
        return std::string(129, '[') + std::string(129, ']');  // past the nesting limit
      case 6:
        return std::string(128, '[') + std::string(128, ']');  // at it
      case 7:
        return "[1,]";
      case 8:
        return "{\"a\":1e400}";
      case 9:
        return "\"\\ud800\"";
      case 10:
        return "null";
      default:
        return "{\"n\":-0}";
    }
  }

  // The number of lines of a transcript: mostly short, some around the summary's 400 lines, a
  // few past search's 8,000.
  std::size_t length(int i) {
    if (i % 15 == 4) return 8001 + pick(100);
    if (i % 5 == 2) return 395 + pick(15);
    if (i % 7 == 3) return 401 + pick(300);
    return 1 + pick(40);
  }

  std::string finish(const std::vector<std::string>& lines, bool crlf, bool final_line_feed) {
    std::string content;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      content += lines[i];
      if (i + 1 < lines.size() || final_line_feed) content += crlf ? "\r\n" : "\n";
    }
    return content;
  }

  void write(const std::string& relative, const std::vector<std::string>& lines) {
    home_.add(relative, finish(lines, chance(0.2), !chance(0.2)));
    // Three modification times only: most sessions tie with others.
    home_.set_mtime(relative, 1700000000 + static_cast<long long>(pick(3)));
  }

  // `n` lines: one in twenty damaged, the others as `message` makes them from a number in 1..19.
  template <class F>
  std::vector<std::string> transcript(std::size_t n, F&& message) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t kind = pick(20);
      lines.push_back(kind == 0 ? damage() : message(kind));
    }
    return lines;
  }

  void claude_session(int i) {
    std::string id = "claude-" + std::to_string(i % 20);  // repeated ids, titles and times
    std::vector<std::string> lines = transcript(length(i), [&](std::size_t kind) {
      switch (kind) {
        case 1:
          return testing::claude_ai_title_line(id, text());
        case 2:
          return testing::claude_tool_result_line(id, text());
        case 3:
          // Repeated names: the last one counts.
          return R"({"message":{"role":"user","content":"first"},"message":{"role":)"
                 R"("assistant","content":)" +
                 json_text(text()) + R"(},"sessionId":"x","sessionId":)" + json_text(id) + "}";
        case 4:
          // A letter of the needle written as an escape.
          return std::string(
              R"({"type":"user","message":{"role":"user","content":"n\u0065edle"}})");
        default:
          return testing::claude_line({.type = kind % 2 == 0 ? "user" : "assistant",
                                       .role = kind % 2 == 0 ? "user" : "assistant",
                                       .text = text(),
                                       .session_id = id,
                                       .cwd = "/w/app" + std::to_string(i % 4),
                                       .timestamp = timestamp(),
                                       .parent_uuid = std::nullopt,
                                       .uuid = "u"});
      }
    });
    // A line longer than a worker's read buffer.
    if (i == 5) {
      lines.push_back(testing::claude_line({.text = std::string(300000, 'x') + " needle"}));
    }
    write(".claude/projects/p" + std::to_string(i % 3) + "/s" + std::to_string(i) + ".jsonl",
          lines);
  }

  void codex_session(int i) {
    std::vector<std::string> lines = transcript(length(i), [&](std::size_t kind) {
      if (kind == 1) return testing::codex_tool_line(text(), timestamp());
      return testing::codex_message_line(kind % 3 == 0 ? "user" : "assistant", text(), timestamp());
    });
    if (!chance(0.2)) {
      lines.insert(lines.begin(), testing::codex_meta_line("rollout-" + std::to_string(i % 10),
                                                           "/w/codex", timestamp()));
    }
    write(".codex/sessions/2026/" + std::to_string(i % 4) + "/r" + std::to_string(i) + ".jsonl",
          lines);
  }

  void kiro_session(int i) {
    const std::string base = ".kiro/sessions/cli/k" + std::to_string(i);
    switch (i % 5) {
      case 0:  // metadata without transcript
        home_.add(base + ".json", testing::kiro_metadata_json("k", "Kiro", "/w", "T", ""));
        break;
      case 1:  // metadata spread over lines, without transcript: search reads it as lines
        home_.add(base + ".json", "{\n \"session_id\": \"spread\",\n \"title\": \"needle\"\n}\n");
        break;
      case 2:  // damaged metadata
        home_.add(base + ".json", "{\"session_id\":");
        break;
      default:
        home_.add(base + ".json",
                  testing::kiro_metadata_json("k" + std::to_string(i % 2), "", "/w/k", "T1", "T2"));
        break;
    }
    home_.set_mtime(base + ".json", 1700000000 + static_cast<long long>(pick(3)));
    if (i % 5 < 2) return;
    std::vector<std::string> lines;
    std::size_t n = length(i);
    for (std::size_t k = 0; k < n; ++k) {
      lines.push_back(pick(15) == 0
                          ? damage()
                          : testing::kiro_line(pick(2) == 0 ? "Prompt" : "ToolResults", text()));
    }
    home_.add(base + ".jsonl", finish(lines, false, true));
  }

  void special_files() {
    const std::string codex = ".codex/sessions/";
    home_.add(codex + "folder.jsonl/");  // opens, and every read fails
    ::mkfifo(home_.path(codex + "fifo.jsonl").c_str(), 0644);
    home_.link(codex + "dangling.jsonl", home_.path("missing"));
    home_.link(codex + "linked.jsonl", home_.path(codex + "2026/1/r1.jsonl"));
    home_.link(codex + "linked-folder", home_.path(codex + "2026/2"));  // walked twice
    home_.link(codex + "2026/loop", home_.path(".codex"));              // back up the tree
    home_.add(codex + "name-\xff.jsonl", testing::codex_message_line("user", "needle", "T"));
    home_.add(codex + "closed.jsonl", testing::codex_message_line("user", "needle", "T"));
    ::chmod(home_.path(codex + "closed.jsonl").c_str(), 0);
    home_.add(".kiro/sessions/cli/kdir.json", testing::kiro_metadata_json("d", "", "", "", ""));
    home_.add(".kiro/sessions/cli/kdir.jsonl/");  // a transcript that is a folder
  }

  FixtureHome home_;
  std::mt19937 rng_;
};

class HelperConcurrency : public ::testing::TestWithParam<unsigned> {
 protected:
  // The same bytes on one CPU as on two, three and all; returns the one-CPU document.
  json::Value expect_same_on_any_cpus(const std::vector<std::string>& args) {
    std::string label;
    for (const std::string& a : args) label += " " + a;
    testing_support::Outcome one = run_on_cpus(1, args, corpus_.home().path());
    EXPECT_EQ(one.status, 0) << label << one.err;
    EXPECT_EQ(one.err, "") << label;
    for (std::size_t cpus : {2u, 3u, 0u}) {
      testing_support::Outcome many = run_on_cpus(cpus, args, corpus_.home().path());
      EXPECT_EQ(many.status, 0) << label << many.err;
      EXPECT_EQ(many.err, "") << label;
      EXPECT_TRUE(many.out == one.out) << label << " differs on " << cpus << " CPUs";
    }
    json::ParseResult parsed = json::parse(one.out);
    EXPECT_TRUE(parsed.ok()) << label;
    return parsed.value();
  }

  static std::size_t count(const json::Value& document, const char* member) {
    return document.find(member)->as_array().size();
  }

  Corpus corpus_{GetParam()};
};

TEST_P(HelperConcurrency, ScanPrintsTheSameOnAnyNumberOfCpus) {
  json::Value all = expect_same_on_any_cpus({"scan", "--limit", "100000"});
  // The corpus shows what it is meant to: many sessions and many diagnostics to order.
  EXPECT_GT(count(all, "sessions"), 80u);
  EXPECT_GT(count(all, "diagnostics"), 100u);
  expect_same_on_any_cpus({"scan"});
  expect_same_on_any_cpus({"scan", "--limit", "0"});
  expect_same_on_any_cpus({"scan", "--limit", "7"});
  expect_same_on_any_cpus({"scan", "--provider", "kiro"});
}

TEST_P(HelperConcurrency, SearchPrintsTheSameOnAnyNumberOfCpus) {
  json::Value all = expect_same_on_any_cpus({"search", "needle", "--limit", "100000"});
  EXPECT_GT(count(all, "sessions"), 10u);
  std::size_t search_diagnostics = 0;
  for (const json::Value& d : all.find("diagnostics")->as_array()) {
    if (d.find("context")->as_string().starts_with("search.")) ++search_diagnostics;
  }
  EXPECT_GT(search_diagnostics, 10u);
  // Stopping at the limit: the sessions and diagnostics after it are left out alike.
  for (const char* limit : {"0", "1", "3", "20"}) {
    expect_same_on_any_cpus({"search", "needle", "--limit", limit});
  }
  expect_same_on_any_cpus({"search", "zqxjkvw", "--limit", "100000"});   // found nowhere
  expect_same_on_any_cpus({"search", "code"});                           // metadata matches
  expect_same_on_any_cpus({"search", "i\u0307d", "--limit", "100000"});  // not ASCII
  expect_same_on_any_cpus({"search", "src/main", "--limit", "100000"});  // JSON may escape it
  expect_same_on_any_cpus({"search", "KEY", "--limit", "100000"});       // a Kelvin sign
}

INSTANTIATE_TEST_SUITE_P(Seeds, HelperConcurrency, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace sessions
