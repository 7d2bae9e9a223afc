// Soak run of the path-search helper: start/stop cycles in one helper with its resident size
// watched (300 in every run, a thousand in the slow run). It measures memory, so it runs in plain
// and address-sanitizer builds only: the thread sanitizer starts a thread of its own in the
// helper, which the test would take for a session's thread that never ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/environment.h"
#include "common/tests/fault_support.h"
#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

// Freed memory that the address sanitizer holds back would look like growth: the test's
// sanitizer options with a small quarantine added, for the helper to start with. Other builds
// ignore the variable.
std::string with_small_quarantine() {
  const char* old = std::getenv("ASAN_OPTIONS");
  return (old != nullptr ? std::string(old) + ":" : "") + "quarantine_size_mb=4";
}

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
// stay flat; under the address sanitizer, which keeps a few hundred bytes for every thread that
// ever ran, the size grows by about 1 KiB per cycle, in steps of up to a few hundred KiB.
constexpr long kGrowthPerCycleKiB = 6;

// The helper's resident size between cycles, for the failure messages.
struct MemoryFigures {
  int cycle = 0;           // the last cycle measured
  long after_warm_up = 0;  // KiB after cycle kWarmUpCycles (0 before it)
  long latest = 0;
  long peak = 0;
  int first_over = 0;  // the first cycle above the bound of the whole run, if one was

  std::string text() const {
    if (cycle == 0) return "no cycle measured yet";
    std::string out = "resident KiB";
    if (cycle >= kWarmUpCycles) {
      out += " after cycle " + std::to_string(kWarmUpCycles) + ": " +
             std::to_string(after_warm_up) + ",";
    }
    return out + " after cycle " + std::to_string(cycle) + ": " + std::to_string(latest) +
           ", peak " + std::to_string(peak);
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
    tree.add("dir" + std::to_string(i % 25) + "/file_" + std::to_string(i) + ".txt");
  }
  std::optional<HelperProcess> helper;
  {
    const testing_support::ScopedEnv quarantine("ASAN_OPTIONS", with_small_quarantine());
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

}  // namespace
}  // namespace pathsearch_helper::testing
