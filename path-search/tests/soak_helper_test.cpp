// Soak and load runs of the path-search helper: a thousand start/stop cycles with the resident
// size watched, and a hundred sessions with rapid changes over a large tree, ended while they
// still walk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/fault_support.h"
#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

const std::string kHelper = ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER;

// A notification of one of the two kinds, with the members each kind must carry.
bool well_formed(const Note& n) {
  if (!n.valid) return false;
  if (n.method == "sessionCompleted") return true;
  if (n.method != "sessionUpdated" || n.query.empty()) return false;
  const json::Value* files = n.params.find("files");
  if (files == nullptr || !files->is_array() || files->as_array().size() > 50) return false;
  for (const json::Value& f : files->as_array()) {
    const json::Value* type = f.find("match_type");
    if (f.find("score") == nullptr || f.find("path") == nullptr || f.find("root") == nullptr ||
        type == nullptr || !type->is_string() ||
        (type->as_string() != "file" && type->as_string() != "directory")) {
      return false;
    }
  }
  return true;
}

// Freed memory that the address sanitizer holds back would look like growth: the helper started
// inside this scope keeps only a small quarantine. Other builds ignore the variable.
class SmallQuarantine {
 public:
  SmallQuarantine() {
    const char* old = std::getenv("ASAN_OPTIONS");
    if (old != nullptr) saved_ = old;
    const std::string value = (saved_ ? *saved_ + ":" : "") + "quarantine_size_mb=4";
    ::setenv("ASAN_OPTIONS", value.c_str(), 1);
  }
  ~SmallQuarantine() {
    if (saved_) {
      ::setenv("ASAN_OPTIONS", saved_->c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }

 private:
  std::optional<std::string> saved_;
};

pid_t only_helper_child() {
  const std::vector<pid_t> pids = fault_testing::children_running(kHelper);
  return pids.size() == 1 ? pids[0] : -1;
}

// Sessions started, completed and stopped one after another in one helper: every session
// completes, and the resident size after the last cycle is not above the size after the first
// hundred plus a margin (a whole session's worth of memory kept per cycle would exceed it several
// times over).
void start_stop_cycles(int cycles) {
  TempTree tree;
  for (int i = 0; i < 1000; ++i) {
    tree.add({"dir" + std::to_string(i % 25) + "/file_" + std::to_string(i) + ".txt"});
  }
  std::optional<HelperProcess> helper;
  {
    SmallQuarantine quarantine;
    helper.emplace();
  }
  pid_t pid = -1;
  long after_100 = 0;
  long peak = 0;
  std::vector<Note> seen;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const std::string id = "cycle";
    const std::string query = "file_" + std::to_string(cycle % 1000);
    helper->send(start_line(id, {tree.root()}));
    helper->send(update_line(id, query));
    seen.clear();
    ASSERT_TRUE(read_until_completed(*helper, id, query, seen)) << "cycle " << cycle;
    for (const Note& n : seen) ASSERT_TRUE(well_formed(n)) << n.raw.substr(0, 300);
    helper->send(stop_line(id));
    // Looked up once the helper has answered: right after the fork, the child may still be a copy
    // of this test that has not started the helper yet.
    if (pid <= 0) pid = only_helper_child();
    ASSERT_GT(pid, 0);
    const std::optional<long> rss = fault_testing::resident_kib(pid);
    ASSERT_TRUE(rss.has_value());
    peak = std::max(peak, *rss);
    if (cycle == 100) after_100 = *rss;
  }
  const long after_all = *fault_testing::resident_kib(pid);
  std::printf("resident KiB: after 100 cycles %ld, after %d %ld, peak %ld\n", after_100, cycles,
              after_all, peak);
  EXPECT_LE(after_all, after_100 + std::max(32L * 1024, after_100 / 4));
  EXPECT_EQ(helper->finish(), 0);
  EXPECT_EQ(helper->stderr_text(), "");
}

TEST(HelperSoak, StartStopCyclesKeepMemoryFlat) {
  start_stop_cycles(300);
}
TEST(HelperSoakSlow, DISABLED_ThousandStartStopCycles) {
  start_stop_cycles(1000);
}

// A hundred sessions over a tree of 20,000 entries, each with rapid query updates, a third of
// them stopped and a fifth replaced: every line is a whole notification of its session's latest
// or an earlier query, and the helper ends with status 0 when its input ends while new sessions
// are still walking.
TEST(HelperSessionSoak, HundredSessionsOverALargeTree) {
#if defined(__SANITIZE_THREAD__)
  constexpr int kFolders = 40;  // the race detector makes each step many times slower
#else
  constexpr int kFolders = 200;
#endif
  TempTree tree;
  for (int d = 0; d < kFolders; ++d) {
    for (int f = 0; f < 99; ++f) {
      tree.add({"p" + std::to_string(d / 10) + "/d" + std::to_string(d) + "/f" + std::to_string(f) +
                ".src"});
    }
  }
  const char* queries[] = {"f", "d1", "d1/f", "p1 src", "!d2 f9", "zzz", "d19/f98", ""};
  std::string input;
  std::set<std::string> live;
  for (int i = 0; i < 100; ++i) {
    const std::string id = "s" + std::to_string(i);
    input += start_line(id, {tree.root(), tree.path("p" + std::to_string(i % (kFolders / 10)))});
    for (const char* q : queries) input += update_line(id, q);
    live.insert(id);
    if (i % 3 == 0) {
      input += stop_line(id);
      live.erase(id);
    }
    if (i % 5 == 0) {
      input += start_line(id, {tree.root()}) + update_line(id, "f7");
      live.insert(id);
    }
  }
  input += start_line("last", {tree.root()}) + update_line("last", "d1/f1.src");
  HelperProcess helper;
  helper.send(input);
  std::vector<Note> seen;
  ASSERT_TRUE(read_until_completed(helper, "last", "d1/f1.src", seen));
  std::size_t updates = 0;
  for (const Note& n : seen) {
    ASSERT_TRUE(well_formed(n)) << n.raw.substr(0, 300);
    if (n.method == "sessionUpdated") ++updates;
    EXPECT_TRUE(n.session == "last" || n.session.starts_with("s")) << n.raw.substr(0, 300);
  }
  EXPECT_GT(updates, 0u);

  // New walks over the tree, then the end of input at once.
  std::string more;
  for (int i = 0; i < 20; ++i) {
    more += start_line("late" + std::to_string(i), {tree.root(), "/usr"});
    more += update_line("late" + std::to_string(i), "lib");
  }
  helper.send(more);
  // The output is read on while the helper ends, so no writer is left blocked on a full pipe.
  std::vector<std::string> tail;
  std::thread reader([&] {
    while (std::optional<std::string> line = helper.next_line()) tail.push_back(std::move(*line));
  });
  // A safety limit, not a timing (generous for sanitizer builds, where each of the 20 new
  // sessions above must still start its threads before the end of input is read): a helper that
  // does not end is killed and reported as -1.
  EXPECT_EQ(helper.exit_without_reading(60), 0);
  reader.join();
  for (const std::string& line : tail)
    EXPECT_TRUE(well_formed(parse_note(line))) << line.substr(0, 300);
}

}  // namespace
}  // namespace pathsearch_helper::testing
