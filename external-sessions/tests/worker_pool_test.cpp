// The worker pool: every item once, on as many threads as asked and no more; threads the system
// refuses, or that cannot get their workspace, leave the work to the others; ordered tasks
// run within their look-ahead window and stop when the caller stops awaiting them; work that runs
// short of memory beside others is done again alone once they have ended.
#include "external-sessions/src/lib/scan/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/testing/spawn_limit.h"
#include "external-sessions/src/lib/lines/memory_shortfall.h"

namespace sessions {
namespace {

using testing_support::SpawnLimit;

// The threads that ran work, and how often each item ran.
struct Record {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::atomic<int>> runs;
  explicit Record(std::size_t count) : runs(count) {}
  void ran(std::size_t item) {
    runs[item].fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
};

TEST(WorkerPool, EachItemOnceOnAsManyThreadsAsAsked) {
  for (std::size_t workers : {1u, 2u, 3u, 8u}) {
    for (std::size_t count : {0u, 1u, 5u, 400u}) {
      Record record(count);
      for_each_item(
          count,
          [&](std::size_t i, LineWorkspace&) {
            record.ran(i);
            // The worker with item 0 holds on until another worker has taken an item (a hang
            // guard ends the wait), so a pool that left the others idle shows.
            for (int wait = 0; i == 0 && workers > 1 && count > 1 && wait < 30000; ++wait) {
              std::lock_guard<std::mutex> lock(record.mutex);
              if (record.threads.size() > 1) break;
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
          },
          PoolOptions{workers});
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(record.runs[i].load(), 1) << i;
      EXPECT_LE(record.threads.size(), std::min(workers, std::max<std::size_t>(count, 1)));
      if (workers > 1 && count > 1) {
        EXPECT_GT(record.threads.size(), 1u) << workers << " " << count;
      }
    }
  }
}

TEST(WorkerPool, RefusedThreadsLeaveTheWorkToTheOthers) {
  for (long allowed : {0L, 2L}) {
    Record record(300);
    SpawnLimit limit(allowed);
    for_each_item(
        300, [&](std::size_t i, LineWorkspace&) { record.ran(i); }, PoolOptions{8});
    for (std::size_t i = 0; i < 300; ++i) EXPECT_EQ(record.runs[i].load(), 1) << i;
    EXPECT_LE(record.threads.size(), static_cast<std::size_t>(allowed) + 1);
    if (allowed == 0) {
      EXPECT_EQ(record.threads, std::set{std::this_thread::get_id()});
    }
  }
  {
    SpawnLimit limit(0);
    ThreadGroup none(4, [] {});
    EXPECT_EQ(none.size(), 0u);
  }
  {
    SpawnLimit limit(3);
    ThreadGroup some(4, [] {});
    EXPECT_EQ(some.size(), 3u);
  }
}

TEST(WorkerPool, OrderedTasksRunWithinTheirWindow) {
  constexpr std::size_t kCount = 300;
  constexpr std::size_t kWindow = 5;
  for (long allowed : {0L, 1L, 8L}) {
    std::vector<int> results(kCount, 0);
    std::atomic<std::size_t> awaited{0};
    std::atomic<int> beyond{0};
    Record record(kCount);
    {
      SpawnLimit limit(allowed);
      OrderedTasks tasks(
          kCount, kWindow,
          [&](std::size_t task, LineWorkspace&) {
            // A task starts only below the last task awaited plus the window.
            if (task >= awaited.load() + kWindow) beyond.fetch_add(1);
            record.ran(task);
            // Some tasks are still running when they are awaited.
            if (task % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            results[task] = static_cast<int>(task) * 2 + 1;
          },
          PoolOptions{8});
      for (std::size_t i = 0; i < kCount; ++i) {
        awaited.store(i);
        tasks.wait(i);
        // The task's own writes are seen once it has been awaited.
        EXPECT_EQ(results[i], static_cast<int>(i) * 2 + 1);
      }
    }
    EXPECT_EQ(beyond.load(), 0) << allowed;
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(record.runs[i].load(), 1) << i;
    // Without threads the caller ran every task itself.
    if (allowed == 0) {
      EXPECT_EQ(record.threads, std::set{std::this_thread::get_id()});
    }
  }
}

TEST(WorkerPool, OrderedTasksStopWhenNoLongerAwaited) {
  constexpr std::size_t kWindow = 4;
  Record record(1000);
  {
    OrderedTasks tasks(
        1000, kWindow, [&](std::size_t task, LineWorkspace&) { record.ran(task); }, PoolOptions{8});
    for (std::size_t i = 0; i < 10; ++i) tasks.wait(i);
  }
  std::size_t ran = 0;
  for (std::size_t i = 0; i < 1000; ++i) ran += static_cast<std::size_t>(record.runs[i].load());
  EXPECT_GE(ran, 10u);
  EXPECT_LE(ran, 9 + kWindow);
}

// A maker that fails as memory that cannot be had does, on the thread that calls the pool
// (`on_caller`) or on the pool's own threads (`on_others`).
WorkspaceMaker failing_maker(bool on_caller, bool on_others) {
  const std::thread::id caller = std::this_thread::get_id();
  return [=]() -> std::unique_ptr<LineWorkspace> {
    if (std::this_thread::get_id() == caller ? on_caller : on_others) throw std::bad_alloc();
    return make_workspace();
  };
}

// Runs `body` on a thread of its own and waits 20 seconds at most, so that a pool that waits for
// ever fails the test rather than hang it (what `body` uses must be its own). Whether it threw
// std::bad_alloc; nothing when it did not end in time.
std::optional<bool> throws_bad_alloc(std::function<void()> body) {
  auto outcome = std::make_shared<std::promise<bool>>();
  std::future<bool> ended = outcome->get_future();
  std::thread([body = std::move(body), outcome] {
    try {
      body();
      outcome->set_value(false);
    } catch (const std::bad_alloc&) {
      outcome->set_value(true);
    }
  }).detach();
  if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return ended.get();
}

// How a pool ran: 0 as it should, or what went wrong (the exit status of the child that ran it).
enum PoolRun { kAsExpected = 0, kWrongThrow = 1, kNoEnd = 2, kItemNotOnce = 3 };

TEST(WorkerPool, ThreadsWithoutTheirWorkerLeaveTheWorkToTheOthers) {
  // Each case runs in a child process: a worker's failure that escaped its thread would end the
  // process, which fails the case rather than the whole test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::size_t kCount = 200;
  struct Case {
    bool caller_fails;
    bool others_fail;
  };
  const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const std::size_t workers : {1u, 4u}) {
    for (const Case& c : cases) {
      for (const bool ordered : {false, true}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, caller " +
                     (c.caller_fails ? "fails" : "makes its worker") + ", others " +
                     (c.others_fail ? "fail" : "make theirs") + (ordered ? ", ordered" : ""));
        auto run_case = [&]() -> PoolRun {
          auto record = std::make_shared<Record>(kCount);
          const std::optional<bool> threw = throws_bad_alloc([=] {
            const PoolOptions options{workers, failing_maker(c.caller_fails, c.others_fail)};
            auto run = [record](std::size_t i, LineWorkspace&) { record->ran(i); };
            if (!ordered) {
              for_each_item(kCount, run, options);
              return;
            }
            OrderedTasks tasks(kCount, 8, run, options);
            for (std::size_t i = 0; i < kCount; ++i) tasks.wait(i);
          });
          if (!threw) return kNoEnd;
          // Nothing can be done only when no thread, the caller included, has a workspace.
          const bool none_has_one = c.caller_fails && (c.others_fail || workers == 1);
          if (*threw != none_has_one) return kWrongThrow;
          if (none_has_one) return kAsExpected;
          for (std::size_t i = 0; i < kCount; ++i) {
            if (record->runs[i].load() != 1) return kItemNotOnce;
          }
          return kAsExpected;
        };
        EXPECT_EXIT(std::_Exit(run_case()), ::testing::ExitedWithCode(kAsExpected), "")
            << "1: wrong std::bad_alloc, 2: no end within 20 seconds, 3: an item not run once";
      }
    }
  }
}

// How the runs of a pool went, one entry per run in the order they started: the item, whether
// the calling thread ran it and how many runs were under way at once, this one included.
class RunLog {
 public:
  explicit RunLog(std::size_t count) : runs_(count) {}

  // Called at the start of a run; returns its number (1 for the first run of the item).
  int begin(std::size_t item) {
    const int at_once = running_.fetch_add(1) + 1;
    const int run = runs_[item].fetch_add(1) + 1;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({item, run, std::this_thread::get_id() == caller_, at_once});
    return run;
  }
  void end() { running_.fetch_sub(1); }
  int running() const { return running_.load(); }
  int runs(std::size_t item) const { return runs_[item].load(); }

  struct Entry {
    std::size_t item;
    int run;
    bool on_caller;
    int at_once;
  };
  // The entries once the pool is done.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  const std::thread::id caller_ = std::this_thread::get_id();
  std::atomic<int> running_{0};
  std::vector<std::atomic<int>> runs_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The work of one item for the tests below: item `short_item` notes a memory shortfall on its
// first run (on every run when `short_always`), after waiting (20 seconds at most) until another
// run is under way beside it when the pool has other workers. The other items take a moment, so
// that the workers overlap.
void run_item(RunLog& log, std::size_t item, std::size_t short_item, bool short_always,
              std::size_t workers) {
  const int run = log.begin(item);
  if (item == short_item && (run == 1 || short_always)) {
    for (int wait = 0; run == 1 && workers > 1 && log.running() < 2 && wait < 20000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    note_memory_shortfall();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  log.end();
}

// The item that ran short ran twice (never more), the second time on the calling thread with
// nothing else under way; every run after it was alone on the calling thread as well, in
// increasing order; every other item ran once.
void expect_run_again_alone(const RunLog& log, std::size_t count, std::size_t short_item) {
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(log.runs(i), i == short_item ? 2 : 1) << i;
  }
  const std::vector<RunLog::Entry>& entries = log.entries();
  std::size_t again = 0;
  while (again < entries.size() &&
         !(entries[again].item == short_item && entries[again].run == 2)) {
    ++again;
  }
  ASSERT_LT(again, entries.size());
  for (std::size_t e = again; e < entries.size(); ++e) {
    EXPECT_TRUE(entries[e].on_caller) << entries[e].item;
    EXPECT_EQ(entries[e].at_once, 1) << entries[e].item;
    if (e > again) {
      EXPECT_GT(entries[e].item, entries[e - 1].item);
    }
  }
}

TEST(WorkerPool, WorkShortOfMemoryBesideOthersRunsAgainAlone) {
  constexpr std::size_t kCount = 300;
  constexpr std::size_t kShort = 30;
  for (const std::size_t workers : {1u, 4u}) {
    for (const bool short_always : {false, true}) {
      SCOPED_TRACE(std::to_string(workers) + " workers" +
                   (short_always ? ", short alone too" : ""));
      RunLog log(kCount);
      for_each_item(
          kCount,
          [&](std::size_t i, LineWorkspace&) { run_item(log, i, kShort, short_always, workers); },
          PoolOptions{workers});
      if (workers > 1) {
        expect_run_again_alone(log, kCount, kShort);
      } else {
        // Alone from the start: what ran short stands.
        for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(log.runs(i), 1) << i;
      }
    }
  }
}

TEST(WorkerPool, OrderedTaskShortOfMemoryBesideOthersRunsAgainAlone) {
  constexpr std::size_t kCount = 200;
  constexpr std::size_t kShort = 20;
  for (const std::size_t workers : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    RunLog log(kCount);
    std::vector<int> results(kCount, 0);
    {
      OrderedTasks tasks(
          kCount, 6,
          [&](std::size_t task, LineWorkspace&) {
            run_item(log, task, kShort, false, workers);
            results[task] = log.runs(task);  // which run wrote last
          },
          PoolOptions{workers});
      for (std::size_t i = 0; i < kCount; ++i) {
        tasks.wait(i);
        // The result that counts is the last run's.
        EXPECT_EQ(results[i], workers > 1 && i == kShort ? 2 : 1) << i;
      }
    }
    if (workers > 1) {
      expect_run_again_alone(log, kCount, kShort);
    } else {
      for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(log.runs(i), 1) << i;
    }
  }
}

}  // namespace
}  // namespace sessions
