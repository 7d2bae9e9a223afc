#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_tree.h"
#include "path-search/src/lib/session.h"
#include "path-search/src/lib/session_internals.h"
#include "path-search/tests/cluster_oracle.h"
#include "path-search/tests/endless_tree.h"
#include "common/testing/spawn_limit.h"

namespace pathsearch {
namespace {

namespace fs = std::filesystem;
using Snapshots = std::vector<FileSearchSnapshot>;
using testing_support::SpawnLimit;

// Records every reporter call; `walk_done` tells whether the walk had ended at the time.
class Recorder : public SessionReporter {
 public:
  struct Event {
    bool complete = false;
    bool walk_done = false;
    FileSearchSnapshot snapshot;
  };

  explicit Recorder(std::shared_ptr<std::atomic<bool>> walk_done)
      : walk_done_(std::move(walk_done)) {}

  void on_update(const FileSearchSnapshot& s) override { add({false, walk_done_->load(), s}); }
  void on_complete() override { add({true, walk_done_->load(), {}}); }

  // Waits (bounded, so that a fault fails instead of hanging) until `pred` holds for the events.
  bool wait(const std::function<bool(const std::vector<Event>&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return pred(events_); });
  }
  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  void add(Event e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::shared_ptr<std::atomic<bool>> walk_done_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

bool has_update(const std::vector<Recorder::Event>& ev, const std::string& query,
                std::size_t times = 1) {
  std::size_t n = 0;
  for (const auto& e : ev) n += !e.complete && e.snapshot.query == query;
  return n >= times;
}

const FileSearchSnapshot* last_update(const std::vector<Recorder::Event>& ev) {
  for (auto it = ev.rbegin(); it != ev.rend(); ++it) {
    if (!it->complete) return &it->snapshot;
  }
  return nullptr;
}

// A small real tree (result building tests whether paths are folders).
class EngineSession : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.add("src/main.cpp", "int main() {}\n");
    tree_.add("README.md", "hi\n");
    walk_done_ = std::make_shared<std::atomic<bool>>(false);
    recorder_ = std::make_shared<Recorder>(walk_done_);
  }

  // A walk that stores the tree's four paths, then (optionally) keeps storing until stopped.
  WalkFunction fake_walk(bool until_stopped = false) {
    const std::string root = root_.string();
    auto done = walk_done_;
    return [root, done, until_stopped](WalkSettings s, std::shared_ptr<const OverrideSet>,
                                       std::shared_ptr<Injector> injector,
                                       std::function<void()> complete) {
      EntryBatch batch;
      for (const char* rel : {"", "src", "src/main.cpp", "README.md"}) {
        batch.add(*rel ? root + "/" + rel : root, rel);
      }
      injector->push(batch);
      for (int i = 0; until_stopped && !s.stopped->load() && !s.cancelled->load(); ++i) {
        const std::string rel = "gen/" + std::to_string(i);
        batch.clear();
        batch.add(root + "/" + rel, rel);
        injector->push(batch);
        if (i % 1024 == 0) std::this_thread::yield();
      }
      done->store(true);
      complete();
    };
  }

  // The state of a session over the tree that reports to the recorder, with no thread, no walk
  // and no matcher: the test runs the matcher's loop itself. At most 10 matches a pass.
  std::shared_ptr<SessionState> bare_state() {
    auto state = std::make_shared<SessionState>();
    state->roots = {root_.string()};
    state->cancelled = std::make_shared<std::atomic<bool>>(false);
    state->stopped = std::make_shared<std::atomic<bool>>(false);
    state->reporter = recorder_;
    state->signals = std::make_shared<SignalChannel>();
    state->options.limit = 10;
    return state;
  }

  // A walk that stores `relative` paths below the root in one batch, then ends.
  WalkFunction storing_walk(std::vector<std::string> relative) {
    const std::string root = root_.string();
    auto done = walk_done_;
    return
        [root, relative, done](WalkSettings, std::shared_ptr<const OverrideSet>,
                               std::shared_ptr<Injector> injector, std::function<void()> complete) {
          EntryBatch batch;
          for (const std::string& rel : relative) batch.add(root + "/" + rel, rel);
          injector->push(batch);
          done->store(true);
          complete();
        };
  }

  FileSearchSession start(FileSearchOptions options, WalkFunction walk,
                          CancelFlag cancel = nullptr) {
    common::Result<FileSearchSession> r = start_session(
        {root_.string()}, std::move(options), recorder_, std::move(cancel), std::move(walk));
    EXPECT_TRUE(r.ok()) << r.error();
    return std::move(r).value();
  }

  // A session that walks the tree for real, with `query` sent at once; returns once the query's
  // ranking has been reported and a completion followed it (so the walk has ended and the last
  // ranking covers every stored item).
  FileSearchSession start_real_walk(const std::string& query) {
    FileSearchOptions options;
    options.threads = 2;
    common::Result<FileSearchSession> r = create_session({root_.string()}, options, recorder_);
    EXPECT_TRUE(r.ok()) << r.error();
    FileSearchSession s = std::move(r).value();
    s.update_query(query);
    EXPECT_TRUE(recorder_->wait([&](const auto& ev) {
      const FileSearchSnapshot* snap = last_update(ev);
      return !ev.empty() && ev.back().complete && snap && snap->query == query;
    }));
    return s;
  }

  // Waits (bounded) until the session's threads have let go of the reporter: they have ended.
  bool released() {
    for (int i = 0; i < 3000 && recorder_.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return recorder_.use_count() == 1;
  }

  void stop_and_wait(FileSearchSession& s) {
    { FileSearchSession gone = std::move(s); }
    ASSERT_TRUE(released()) << "the session's threads never let go of the reporter";
  }

  testing_support::TempTree tree_{"engine-session-"};
  fs::path root_ = tree_.root();
  std::shared_ptr<std::atomic<bool>> walk_done_;
  std::shared_ptr<Recorder> recorder_;
};

TEST_F(EngineSession, EmptyRootsFail) {
  common::Result<FileSearchSession> r = create_session({}, FileSearchOptions{}, recorder_);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "at least one search directory is required");
  EXPECT_EQ(recorder_.use_count(), 1) << "the engine kept the reporter of a session never started";
  EXPECT_TRUE(recorder_->events().empty());
}

TEST_F(EngineSession, ReportsRankingsAndCompletion) {
  FileSearchSession s = start(FileSearchOptions{}, fake_walk());
  ASSERT_TRUE(recorder_->wait([](const auto& ev) { return !ev.empty() && ev.back().complete; }));
  {
    const auto ev = recorder_->events();
    const FileSearchSnapshot* snap = last_update(ev);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->query, "");
    EXPECT_EQ(snap->matched_count, 4u);
    ASSERT_EQ(snap->matches.size(), 4u);
    // No query: everything with score 0, shortest first (the root itself first).
    const FileMatch& first = snap->matches[0];
    EXPECT_EQ(first.path, "");
    EXPECT_EQ(first.root, root_.string());
    EXPECT_EQ(first.match_type, MatchType::Directory);
    EXPECT_EQ(first.indices, std::vector<std::uint32_t>{});
    EXPECT_EQ(snap->matches[1].path, "src");
    for (const auto& e : ev) {
      if (e.complete) {
        EXPECT_TRUE(e.walk_done) << "completion reported before the walk ended";
      }
    }
  }
  s.update_query("mcp");
  ASSERT_TRUE(recorder_->wait([](const auto& ev) { return has_update(ev, "mcp"); }));
  const auto ev = recorder_->events();
  const FileSearchSnapshot* snap = last_update(ev);
  ASSERT_EQ(snap->matches.size(), 1u);
  const FileMatch& m = snap->matches[0];
  EXPECT_EQ(m.path, "src/main.cpp");
  EXPECT_EQ(m.match_type, MatchType::File);
  EXPECT_GT(m.score, 0u);
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{4, 9, 10}));
  EXPECT_TRUE(snap->walk_complete);
  stop_and_wait(s);
}

TEST_F(EngineSession, IndicesOfAllAtomsSortedWithoutRepeats) {
  FileSearchSession s = start(FileSearchOptions{}, fake_walk());
  s.update_query("main ain src");
  ASSERT_TRUE(recorder_->wait([](const auto& ev) {
    const FileSearchSnapshot* snap = last_update(ev);
    return snap && snap->query == "main ain src" && snap->matched_count == 1;
  }));
  const auto ev = recorder_->events();
  const FileSearchSnapshot* snap = last_update(ev);
  ASSERT_EQ(snap->matches.size(), 1u);
  EXPECT_EQ(snap->matches[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6, 7}));
  stop_and_wait(s);
}

TEST_F(EngineSession, SnapshotsCarryAtMostLimitMatches) {
  for (std::size_t limit : {0u, 2u}) {
    FileSearchOptions options;
    options.limit = limit;
    options.compute_indices = false;
    FileSearchSession s = start(options, fake_walk());
    ASSERT_TRUE(recorder_->wait([](const auto& ev) { return !ev.empty() && ev.back().complete; }));
    const auto ev = recorder_->events();
    const FileSearchSnapshot* snap = last_update(ev);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->matches.size(), limit);
    EXPECT_EQ(snap->matched_count, 4u);
    for (const FileMatch& m : snap->matches) EXPECT_FALSE(m.indices.has_value());
    stop_and_wait(s);
    recorder_ = std::make_shared<Recorder>(walk_done_);
  }
}

TEST_F(EngineSession, SameQueryTwiceIsReportedTwice) {
  FileSearchSession s = start(FileSearchOptions{}, fake_walk());
  ASSERT_TRUE(recorder_->wait([](const auto& ev) { return !ev.empty() && ev.back().complete; }));
  s.update_query("read");
  ASSERT_TRUE(recorder_->wait([](const auto& ev) { return has_update(ev, "read"); }));
  s.update_query("read");
  ASSERT_TRUE(recorder_->wait([](const auto& ev) { return has_update(ev, "read", 2); }));
  stop_and_wait(s);
}

TEST_F(EngineSession, StopEndsWalkAndMatcherWithOneLastCompletion) {
  FileSearchSession s = start(FileSearchOptions{}, fake_walk(/*until_stopped=*/true));
  s.update_query("gen");
  ASSERT_TRUE(recorder_->wait([](const auto& ev) { return has_update(ev, "gen"); }));
  stop_and_wait(s);  // also proves that the endless walk saw the stopped flag
  EXPECT_TRUE(walk_done_->load());
  const auto ev = recorder_->events();
  ASSERT_FALSE(ev.empty());
  EXPECT_TRUE(ev.back().complete);
}

// The matcher thread's loop ends on the caller's cancel flag alone, and on Shutdown, each time
// with one last completion.
TEST_F(EngineSession, MatcherThreadEndsOnCancelOrShutdown) {
  for (bool by_cancel : {true, false}) {
    auto state = bare_state();
    auto channel = state->signals;
    std::thread t(matcher_worker, state, SignalReceiver(channel),
                  std::make_unique<match::Matcher>(1, 10, [channel] { channel->send({}); }));
    channel->send({WorkSignal::Kind::UpdateQuery, "q"});
    ASSERT_TRUE(recorder_->wait([](const auto& ev) { return has_update(ev, "q"); }));
    if (by_cancel) {
      state->cancelled->store(true);
    } else {
      channel->send({WorkSignal::Kind::Shutdown, {}});
    }
    t.join();  // returns only if the loop ended
    EXPECT_TRUE(recorder_->events().back().complete);
    EXPECT_FALSE(channel->send({WorkSignal::Kind::UpdateQuery, "late"}))
        << "the receiving end is gone";
    recorder_ = std::make_shared<Recorder>(walk_done_);
  }
}

TEST_F(EngineSession, ConcurrentSessionsEachReportTheirOwnQuery) {
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<FileSearchSession> sessions;
  for (int i = 0; i < 8; ++i) {
    recorders.push_back(std::make_shared<Recorder>(walk_done_));
    FileSearchOptions options;
    options.threads = 2;
    common::Result<FileSearchSession> r =
        start_session({root_.string()}, options, recorders.back(), nullptr, fake_walk());
    ASSERT_TRUE(r.ok());
    sessions.push_back(std::move(r).value());
    sessions.back().update_query(i % 2 ? "main" : "readme");
  }
  for (int i = 0; i < 8; ++i) {
    const std::string q = i % 2 ? "main" : "readme";
    const std::string want = i % 2 ? "src/main.cpp" : "README.md";
    // A first pass may show the new query with an older ranking; the query's own follows.
    EXPECT_TRUE(recorders[i]->wait([&](const auto& ev) {
      const FileSearchSnapshot* snap = last_update(ev);
      return snap && snap->query == q && snap->matches.size() == 1 && snap->matches[0].path == want;
    }));
  }
}

TEST_F(EngineSession, RealWalkStoresEveryPathOfTheTree) {
  FileSearchSession s = start_real_walk("m");
  const auto ev = recorder_->events();
  const FileSearchSnapshot* snap = last_update(ev);
  EXPECT_EQ(snap->item_count, 4u);
  ASSERT_EQ(snap->matches.size(), 2u);
  EXPECT_EQ(snap->matches[0].path, "src/main.cpp");  // after "/" beats after "."
  EXPECT_EQ(snap->matches[1].path, "README.md");
  EXPECT_EQ(snap->matches[1].root, root_.string());
  stop_and_wait(s);
}

// Each text of the oracle's table names a file (or a folder and a file in it), walked for real.
// The positions reported for a query are those of its letters among the oracle's units, so a
// cluster cut in the wrong place before them shows as shifted positions.
TEST_F(EngineSession, IndicesCountTheClustersThatTheBreakRuleFinds) {
  for (const cluster_oracle::Case& c : cluster_oracle::kCases) tree_.add(c.text);
  FileSearchSession s = start_real_walk("");
  for (const cluster_oracle::Case& c : cluster_oracle::kCases) {
    const std::string path = c.text;
    const std::string shown = ::testing::PrintToString(path);
    const std::u32string units = cluster_oracle::units(path);
    std::vector<std::uint32_t> want;
    for (const char q : std::string_view(c.query)) {
      const std::size_t at = units.find(static_cast<char32_t>(q));
      ASSERT_NE(at, std::u32string::npos) << shown << ": the query's letters must be in the text";
      ASSERT_EQ(units.find(static_cast<char32_t>(q), at + 1), std::u32string::npos)
          << shown << ": each letter of the query must occur once";
      want.push_back(static_cast<std::uint32_t>(at));
    }
    std::sort(want.begin(), want.end());

    // The ranking of this query: an update for it, reported after it was sent, and a completion
    // after that (so the ranking is the query's own, not the previous one's).
    const std::size_t sent = recorder_->events().size();
    s.update_query(c.query);
    ASSERT_TRUE(recorder_->wait([&](const auto& ev) {
      if (ev.size() <= sent || !ev.back().complete) return false;
      const FileSearchSnapshot* snap = last_update(ev);
      return snap != nullptr && snap->query == c.query &&
             std::any_of(ev.begin() + static_cast<std::ptrdiff_t>(sent), ev.end(),
                         [](const auto& e) { return !e.complete; });
    })) << shown
        << ": no ranking for " << c.query;
    const auto ev = recorder_->events();
    const FileSearchSnapshot* snap = last_update(ev);
    const auto found = std::find_if(snap->matches.begin(), snap->matches.end(),
                                    [&](const FileMatch& m) { return m.path == path; });
    ASSERT_NE(found, snap->matches.end()) << shown << " not found by " << c.query;
    EXPECT_EQ(found->indices, want) << shown << " by " << c.query;
  }
  stop_and_wait(s);
}

// A link to its own folder is neither stored nor entered, so no query finds it.
TEST_F(EngineSession, RealWalkNeverStoresALinkToItsOwnFolder) {
  fs::create_directory_symlink(".", root_ / "loop");
  fs::create_directory_symlink(".", root_ / "src" / "loop");
  FileSearchSession s = start_real_walk("loop");
  const auto ev = recorder_->events();
  const FileSearchSnapshot* snap = last_update(ev);
  EXPECT_EQ(snap->item_count, 4u);
  EXPECT_EQ(snap->matched_count, 0u);
  stop_and_wait(s);
}

// Stored items are told to the matcher once per processing pass at most: a notice goes out only
// when none is waiting for a pass, and the pass re-opens the way before it counts the items.
TEST(EngineChannel, StoredItemsAreNoticedOncePerPass) {
  SignalChannel channel;
  const auto soon = [] { return SignalChannel::Clock::now() + std::chrono::milliseconds(20); };
  channel.notify_stored();
  channel.notify_stored();
  channel.send({WorkSignal::Kind::UpdateQuery, "q"});  // keeps a later Notify from merging
  channel.notify_stored();
  auto first = channel.receive_until(soon());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, WorkSignal::Kind::Notify);
  auto second = channel.receive_until(soon());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, WorkSignal::Kind::UpdateQuery);
  EXPECT_FALSE(channel.receive_until(soon())) << "a second notice before the pass";
  channel.begin_pass();
  channel.notify_stored();
  auto third = channel.receive_until(soon());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->kind, WorkSignal::Kind::Notify);
}

// Every stored batch reaches the ranking while the walk runs: batches stored while the matcher
// is idle (each waits until the one before it has been ranked), and batches landing before,
// during and after the 10 ms passes. None is left waiting for a notice that was never sent.
TEST_F(EngineSession, EveryStoredBatchIsRankedWhileTheWalkRuns) {
  constexpr int kIdleBatches = 12;
  constexpr int kBusyBatches = 300;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto stuck = std::make_shared<std::atomic<int>>(-1);
  const std::string root = root_.string();
  // Weak: the test's own copy of the walk must not keep the reporter alive.
  std::weak_ptr<Recorder> recorder = recorder_;
  const auto ranked = [](std::size_t n) {
    return [n](const std::vector<Recorder::Event>& ev) {
      const FileSearchSnapshot* snap = last_update(ev);
      return snap && snap->item_count == n;
    };
  };
  WalkFunction walk = [=](WalkSettings s, std::shared_ptr<const OverrideSet>,
                          std::shared_ptr<Injector> injector, std::function<void()> complete) {
    EntryBatch batch;
    std::size_t stored = 0;
    for (int i = 0; i < kIdleBatches + kBusyBatches; ++i) {
      batch.clear();
      for (int k = 0; k <= i % 5; ++k) {
        const std::string rel = "b" + std::to_string(i) + "/" + std::to_string(k);
        batch.add(root + "/" + rel, rel);
      }
      injector->push(batch);
      stored += batch.size();
      if (i < kIdleBatches) {
        const std::shared_ptr<Recorder> r = recorder.lock();
        if (!r || !r->wait(ranked(stored))) {
          stuck->store(i);
          break;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 900));
      }
    }
    while (!release->load() && !s.stopped->load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    complete();
  };
  FileSearchSession s = start(FileSearchOptions{}, walk);
  std::size_t total = 0;
  for (int i = 0; i < kIdleBatches + kBusyBatches; ++i)
    total += static_cast<std::size_t>(i % 5 + 1);
  const bool all_ranked = stuck->load() < 0 && recorder_->wait(ranked(total));
  release->store(true);
  EXPECT_EQ(stuck->load(), -1) << "a batch stored while the matcher was idle was never ranked";
  EXPECT_TRUE(all_ranked) << "stored items were never ranked while the walk ran";
  for (const auto& e : recorder_->events()) EXPECT_FALSE(e.snapshot.walk_complete);
  stop_and_wait(s);
}

// Does the work that the session owes its owner (the work of threads that could not be created)
// in turns, as the helper's main loop does, until `pred` holds for the recorded events. False
// after a guard time, so that a fault fails the test instead of hanging it.
bool work_until(FileSearchSession& s, Recorder& recorder,
                const std::function<bool(const std::vector<Recorder::Event>&)>& pred) {
  const auto guard = WorkClock::now() + std::chrono::seconds(60);
  while (!pred(recorder.events())) {
    if (WorkClock::now() > guard) return false;
    const std::optional<WorkClock::time_point> due = s.work_due();
    if (due && *due <= WorkClock::now()) {
      s.work(WorkClock::now() + std::chrono::milliseconds(20));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// Does the work that is due in turns until none is due at all. False when some stays due after a
// guard time in which everything there was to do has long been done.
bool goes_idle(FileSearchSession& s) {
  const auto guard = WorkClock::now() + std::chrono::seconds(10);
  while (WorkClock::now() < guard) {
    const std::optional<WorkClock::time_point> due = s.work_due();
    if (!due) return true;
    if (*due <= WorkClock::now()) {
      s.work(WorkClock::now() + std::chrono::milliseconds(20));
    } else {
      std::this_thread::sleep_until(std::min(*due, guard));
    }
  }
  return false;
}

// Whatever number of threads the system lets a session create, none at all included, the session
// reports the same rankings and completions: the threads there are, or the handle's owner in its
// turns, do the work of those that could not be created. With two threads asked for, a session
// creates two matcher workers, the matcher thread, the walker thread and two walk threads, in
// this order.
TEST_F(EngineSession, DoesTheWorkOfThreadsThatCannotBeCreated) {
  for (long allowed = 0; allowed <= 6; ++allowed) {
    SCOPED_TRACE(allowed);
    recorder_ = std::make_shared<Recorder>(walk_done_);
    SpawnLimit limit(allowed);
    FileSearchOptions options;
    options.threads = 2;
    common::Result<FileSearchSession> r = create_session({root_.string()}, options, recorder_);
    ASSERT_TRUE(r.ok()) << r.error();
    FileSearchSession s = std::move(r).value();
    // Without its matcher thread or its walker thread, a session owes its owner work; with both,
    // it never does.
    EXPECT_EQ(s.work_due().has_value(), allowed < 4);
    s.update_query("m");
    ASSERT_TRUE(work_until(s, *recorder_, [](const auto& ev) {
      const FileSearchSnapshot* snap = last_update(ev);
      return !ev.empty() && ev.back().complete && snap && snap->query == "m" &&
             snap->item_count == 4;
    }));
    const auto ev = recorder_->events();
    const FileSearchSnapshot* snap = last_update(ev);
    ASSERT_EQ(snap->matches.size(), 2u);
    EXPECT_EQ(snap->matches[0].path, "src/main.cpp");
    EXPECT_EQ(snap->matches[1].path, "README.md");
    // Once everything is walked and ranked, the session owes nothing until a new query: its
    // owner can wait for requests alone.
    ASSERT_TRUE(goes_idle(s)) << "a turn stays due with nothing left to do";
    stop_and_wait(s);
    EXPECT_TRUE(recorder_->events().back().complete);
  }
}

// With no thread to be had, the owner's turns each end soon, however much work is left: on a tree
// that has no end, create_session returns, every turn returns, and the session reports rankings
// of what has been walked so far, also for a query that changes meanwhile.
TEST_F(EngineSession, TurnsEndWhileTheWorkHasNoEnd) {
  const std::string endless = testing::make_endless_tree(root_ / "endless");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // A turn that would not end is ended by cancelling the session (which ends any walk), so that
  // the fault fails the test instead of hanging it.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> guard_fired{false};
  std::thread guard([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
      guard_fired = true;
      cancel->store(true);
    }
  });
  [&] {
    SpawnLimit none(0);
    FileSearchOptions options;
    options.threads = 2;
    common::Result<FileSearchSession> r = create_session({endless}, options, recorder_, cancel);
    ASSERT_TRUE(r.ok()) << r.error();
    FileSearchSession s = std::move(r).value();
    ASSERT_FALSE(guard_fired) << "the walk was done before create_session returned";
    for (const std::string query : {"x", "x1"}) {
      s.update_query(query);
      ASSERT_TRUE(work_until(s, *recorder_, [&](const auto& ev) {
        const FileSearchSnapshot* snap = last_update(ev);
        return snap && snap->query == query && !snap->matches.empty();
      })) << query;
    }
    EXPECT_TRUE(s.work_due().has_value()) << "the walk has ended";
    stop_and_wait(s);
  }();
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_all();
  guard.join();
  EXPECT_FALSE(guard_fired) << "a turn did not end";
  for (const auto& e : recorder_->events()) {
    EXPECT_FALSE(!e.complete && e.snapshot.walk_complete) << "the walk has ended";
  }
}

// A turn with no time left still does a stretch of its work, and only a stretch: a query of a
// million characters is not parsed in one turn, and the fifty matches of a pass are not all built
// in one. The turns that follow finish the work and report it.
TEST_F(EngineSession, ATurnWithNoTimeLeftDoesOnlyAStretchOfLongWork) {
  struct Case {
    const char* name;
    std::string query;
    int paths;
  };
  const Case cases[] = {
      {"a query of a million characters", std::string(1 << 20, 'x'), 4},
      {"a pass that builds fifty matches", "f", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = std::make_shared<Recorder>(walk_done_);
    SpawnLimit none(0);
    std::vector<std::string> relative;
    for (int i = 0; i < c.paths; ++i) relative.push_back("f" + std::to_string(i));
    FileSearchSession s = start(FileSearchOptions{}, storing_walk(relative));
    ASSERT_TRUE(work_until(s, *recorder_,
                           [](const auto& ev) { return !ev.empty() && ev.back().complete; }));
    s.update_query(c.query);
    for (int turn = 0; turn < 3; ++turn) s.work(WorkClock::now());
    EXPECT_FALSE(has_update(recorder_->events(), c.query)) << "the work was done in one turn";
    ASSERT_TRUE(work_until(s, *recorder_, [&](const auto& ev) {
      return has_update(ev, c.query) && ev.back().complete;
    }));
    const auto ev = recorder_->events();
    const FileSearchSnapshot* snap = last_update(ev);
    const std::size_t matched = c.query == "f" ? 60 : 0;
    EXPECT_EQ(snap->matched_count, matched);
    EXPECT_EQ(snap->matches.size(), std::min<std::size_t>(matched, 50));
    stop_and_wait(s);
  }
}

// Without a matcher thread, a ranking that outlasts its pass goes on on the matcher's workers, and
// a turn stays due until a pass has collected it: its ranking is reported without any further
// query, and the owner never finds nothing due while the ranking runs.
TEST_F(EngineSession, ARankingLeftOnTheWorkersKeepsATurnDue) {
  SpawnLimit workers_only(2);  // the matcher's two workers: no matcher thread, no walker thread
  FileSearchOptions options;
  options.threads = 2;
  std::vector<std::string> relative;
  for (int i = 0; i < 3000; ++i) relative.push_back("a/aa/aaa/" + std::to_string(i));
  FileSearchSession s = start(options, storing_walk(relative));
  ASSERT_TRUE(
      work_until(s, *recorder_, [](const auto& ev) { return !ev.empty() && ev.back().complete; }));
  // Every path matches each of the atoms: each item is scored thousands of times.
  std::string query;
  for (int i = 0; i < 4000; ++i) query += "a ";
  query += "9";
  s.update_query(query);
  const auto ranked = [&](const std::vector<Recorder::Event>& ev) {
    const FileSearchSnapshot* snap = last_update(ev);
    return snap && snap->query == query && snap->item_count == 3000 && ev.back().complete;
  };
  const auto guard = WorkClock::now() + std::chrono::seconds(120);
  while (!ranked(recorder_->events()) && WorkClock::now() < guard) {
    const std::optional<WorkClock::time_point> due = s.work_due();
    ASSERT_TRUE(due.has_value()) << "nothing due while the ranking runs";
    if (*due <= WorkClock::now()) {
      s.work(WorkClock::now() + std::chrono::milliseconds(20));
    } else {
      std::this_thread::sleep_until(std::min(*due, guard));
    }
  }
  ASSERT_TRUE(ranked(recorder_->events())) << "the ranking was never reported";
  EXPECT_EQ(last_update(recorder_->events())->matched_count, 813u);  // the paths that hold a 9
  stop_and_wait(s);
}

// Passes are paced: a burst of item notices leads to one pass 10 ms after its first notice,
// however closely the notices follow one another. The loop runs on a clock of the test's own,
// one notice a millisecond.
TEST_F(EngineSession, ABurstOfNoticesLeadsToAPassTenMillisecondsAfterItsFirst) {
  auto state = bare_state();
  auto channel = state->signals;
  std::unique_ptr<match::Matcher> matcher;
  {
    SpawnLimit none(0);  // a pass ranks by itself, whatever the machine's load
    matcher = std::make_unique<match::Matcher>(1, 10, [] {});
  }
  EntryBatch batch;
  batch.add(root_.string() + "/README.md", "README.md");
  matcher->store()->push_batch(batch);
  MatcherLoop::Clock::time_point now{};
  MatcherLoop loop(state, SignalReceiver(channel), std::move(matcher), [&] { return now; });
  int first_pass = -1;
  for (int ms = 0; ms <= 50 && first_pass < 0; ++ms) {
    channel->send({WorkSignal::Kind::Notify, {}});
    ASSERT_TRUE(loop.iterate(MatcherLoop::Clock::duration::zero()));
    if (has_update(recorder_->events(), "")) first_pass = ms;
    now += std::chrono::milliseconds(1);
  }
  EXPECT_EQ(first_pass, 10);
  loop.finish();
}

}  // namespace
}  // namespace pathsearch
