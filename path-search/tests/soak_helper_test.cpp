// Soak and load runs of the path-search helper: a thousand start/stop cycles with the resident
// size watched, and a hundred sessions with rapid changes over a large tree, ended while they
// still walk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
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

// A limit on how long the helper may take to reach a state the test waits for: it only turns a
// hang into a failure (generous for sanitizer builds on a loaded machine), it is not a timing.
constexpr auto kHangLimit = std::chrono::seconds(120);

// Polls until `reached()` holds; false when the hang limit passes first.
template <class Condition>
bool wait_until(Condition reached) {
  const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
  while (!reached()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The first cycles warm the helper up (allocator arenas, cached thread stacks, the sanitizer's
// quarantine); growth is measured from the end of them.
constexpr int kWarmUpCycles = 100;
// Growth allowed per cycle after the warm-up, on average. A cycle's session holds far more than
// this (a thousand paths with their matcher texts, its threads' stacks), so keeping even a small
// part of each session exceeds it: a leak of 16 KiB per cycle fails by megabytes. Plain builds
// stay flat; under the address sanitizer the size grows by about 1 KiB per cycle.
constexpr long kGrowthPerCycleKiB = 4;

// The helper's resident size between cycles, for the failure messages.
struct MemoryFigures {
  int cycle = 0;           // the last cycle measured
  long after_warm_up = 0;  // KiB after cycle kWarmUpCycles (0 before it)
  long latest = 0;
  long peak = 0;
  int first_over = 0;  // the first cycle above the bound of the whole run, if one was

  std::string text() const {
    return "resident KiB after cycle " + std::to_string(kWarmUpCycles) + ": " +
           std::to_string(after_warm_up) + ", after cycle " + std::to_string(cycle) + ": " +
           std::to_string(latest) + ", peak " + std::to_string(peak);
  }
};

// Sessions started, completed and stopped one after another in one helper: every session
// completes with well-formed notifications, and after the warm-up the resident size grows by at
// most kGrowthPerCycleKiB per cycle. The size is read only once the stopped session's threads
// have ended, so what the session held is freed by then however slowly a loaded machine runs
// them.
void start_stop_cycles(int cycles) {
  TempTree tree;
  for (int i = 0; i < 1000; ++i) {
    tree.add({"dir" + std::to_string(i % 25) + "/file_" + std::to_string(i) + ".txt"});
  }
  std::optional<HelperProcess> helper;
  {
    SmallQuarantine quarantine;
    // The number of threads a session starts follows the CPUs the helper may use, and the
    // address sanitizer's allocator grows a little with every thread that ever ran, more when
    // they allocate side by side. On one CPU a session starts the fewest threads (the walk and
    // the ranking still have threads of their own), so that share stays small and the same on
    // every machine.
    HelperProcess::Options options;
    options.cpus = 1;
    helper.emplace(options);
  }
  const pid_t pid = helper->pid();
  ASSERT_GT(pid, 0) << "the helper could not be started";
  // A blank line is read and skipped: once the pipe is empty the helper runs, waiting for
  // requests with only the threads it keeps while idle.
  helper->send("\n");
  ASSERT_TRUE(wait_until([&] { return helper->unread_input() == 0; }))
      << "the helper never read its input";
  const std::optional<long> idle_threads = fault_testing::status_number(pid, "Threads:");
  ASSERT_TRUE(idle_threads.has_value());

  MemoryFigures figures;
  const long allowed = kGrowthPerCycleKiB * (cycles - kWarmUpCycles);
  std::vector<Note> seen;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const std::string id = "cycle";
    const std::string query = "file_" + std::to_string(cycle % 1000);
    helper->send(start_line(id, {tree.root()}));
    helper->send(update_line(id, query));
    seen.clear();
    if (!read_until_completed(*helper, id, query, seen)) {
      const int status = helper->finish();
      FAIL() << "cycle " << cycle << ": the output ended before \"sessionCompleted\" for query \""
             << query << "\" (exit status " << status << ", stderr: " << helper->stderr_text()
             << "); " << figures.text();
    }
    for (const Note& n : seen) {
      ASSERT_TRUE(well_formed(n)) << "cycle " << cycle << ": malformed notification "
                                  << n.raw.substr(0, 300) << "; " << figures.text();
    }
    helper->send(stop_line(id));
    long threads = -1;
    const bool ended = wait_until([&] {
      threads = fault_testing::status_number(pid, "Threads:").value_or(-1);
      return helper->unread_input() == 0 && threads == *idle_threads;
    });
    ASSERT_TRUE(ended) << "cycle " << cycle << ": the stopped session's threads did not end ("
                       << threads << " threads, " << *idle_threads << " when idle); "
                       << figures.text();
    const std::optional<long> rss = fault_testing::status_number(pid, "VmRSS:");
    ASSERT_TRUE(rss.has_value()) << "cycle " << cycle << ": no resident size";
    figures.cycle = cycle;
    figures.latest = *rss;
    figures.peak = std::max(figures.peak, *rss);
    if (cycle == kWarmUpCycles) figures.after_warm_up = *rss;
    if (cycle > kWarmUpCycles && figures.first_over == 0 &&
        *rss > figures.after_warm_up + allowed) {
      figures.first_over = cycle;
    }
  }
  std::printf("%s\n", figures.text().c_str());
  EXPECT_LE(figures.latest - figures.after_warm_up, allowed)
      << figures.text() << ": grew by " << figures.latest - figures.after_warm_up << " KiB in "
      << cycles - kWarmUpCycles << " cycles, more than " << kGrowthPerCycleKiB
      << " KiB per cycle (first above " << figures.after_warm_up + allowed << " KiB at cycle "
      << figures.first_over << ")";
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
