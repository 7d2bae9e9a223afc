// The walk on many threads: every entry exactly once, whatever the interleaving, and a stop
// from another thread ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "common/testing/spawn_limit.h"
#include "path-search/tests/walk_fixture.h"

namespace walk_test {
namespace {

// Folders three levels deep with files, nested ignore files and a link to a sibling folder.
void build_wide_tree(const TempTree& tree) {
  tree.add("r/.git/");
  tree.add("r/.gitignore", "*.o\n");
  for (int a = 0; a < 8; ++a) {
    const std::string da = "r/d" + std::to_string(a);
    tree.add(da + "/.gitignore", "!keep" + std::to_string(a) + ".o\n");
    for (int b = 0; b < 8; ++b) {
      const std::string db = da + "/e" + std::to_string(b);
      for (int f = 0; f < 12; ++f) tree.add(db + "/f" + std::to_string(f) + (f % 3 ? ".c" : ".o"));
      tree.add(db + "/keep" + std::to_string(a) + ".o");
    }
  }
  tree.link("r/d0/e0/sibling", "../e1");
}

std::multiset<std::string> paths_of(const std::vector<Item>& items) {
  std::multiset<std::string> out;
  for (const Item& i : items) out.insert(i.path);
  return out;
}

TEST(WalkConcurrency, ManyThreadsStoreEveryEntryExactlyOnce) {
  TempTree tree;
  build_wide_tree(tree);
  const auto single = paths_of(walk({tree.path("r")}, 1).items);
  // 1 root + .git + .gitignore + 8 x (folder + .gitignore + 8 x (folder + 8 .c + keep)) and the
  // link with the 9 kept entries below it.
  EXPECT_EQ(single.size(), 3u + 8u * (2u + 8u * 10u) + 10u);
  for (int run = 0; run < 5; ++run) {
    const auto many = paths_of(walk({tree.path("r")}, 8).items);
    ASSERT_EQ(many, single) << "run " << run;
  }
}

// When the system creates fewer walk threads than asked for, or none, the walk is the same: done
// by the threads there are, or by the walker thread itself.
TEST(WalkConcurrency, FewerThreadsThanAskedForWalkTheSameTree) {
  TempTree tree;
  build_wide_tree(tree);
  const auto single = paths_of(walk({tree.path("r")}, 1).items);
  for (long allowed : {0L, 1L, 3L}) {
    testing_support::SpawnLimit limit(allowed);
    const WalkResult result = walk({tree.path("r")}, 8);
    EXPECT_EQ(result.completions, 1) << allowed;
    EXPECT_EQ(paths_of(result.items), single) << allowed;
    EXPECT_EQ(platform::spawn_for_tests::threads_allowed(), 0) << "every thread allowed was used";
  }
}

TEST(WalkConcurrency, StopFromAnotherThreadEndsTheWalk) {
  TempTree tree;
  build_wide_tree(tree);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  auto injector = std::make_shared<RecordingInjector>();
  std::atomic<int> completions{0};
  pathsearch::WalkSettings settings;
  settings.roots = {tree.path("r")};
  settings.options.threads = 4;
  settings.stopped = stopped;
  std::thread walker(
      [&] { pathsearch::walker_worker(settings, nullptr, injector, [&] { ++completions; }); });
  stopped->store(true);
  walker.join();
  EXPECT_EQ(completions.load(), 1);
  // However far the walk got, no entry was stored twice, and each is one that the whole walk
  // stores.
  const auto items = paths_of(injector->items());
  const auto whole = paths_of(walk({tree.path("r")}, 4).items);
  for (const auto& p : items) {
    EXPECT_EQ(items.count(p), 1u) << p;
    EXPECT_EQ(whole.count(p), 1u) << p;
  }
}

// Holds the first hand-over that carries entries below `held` (and none below `awaited`) until
// one carrying entries below `awaited` has arrived, for at most `deadline`.
class HandOverGate : public RecordingInjector {
 public:
  HandOverGate(std::string held, std::string awaited, std::chrono::seconds deadline)
      : held_(std::move(held) + "/"), awaited_(std::move(awaited) + "/"), deadline_(deadline) {}

  void push(const pathsearch::EntryBatch& batch) override {
    bool has_held = false, has_awaited = false;
    for (const auto& e : batch.entries()) {
      has_held = has_held || batch.path(e).starts_with(held_);
      has_awaited = has_awaited || batch.path(e).starts_with(awaited_);
    }
    RecordingInjector::push(batch);
    std::unique_lock lock(mutex_);
    if (has_awaited) {
      awaited_arrived_ = true;
      cv_.notify_all();
    } else if (has_held && !held_once_) {
      held_once_ = true;
      released_in_time_ = cv_.wait_for(lock, deadline_, [this] { return awaited_arrived_; });
    }
  }

  bool held_once() {
    std::lock_guard lock(mutex_);
    return held_once_;
  }
  bool released_in_time() {
    std::lock_guard lock(mutex_);
    return released_in_time_;
  }

 private:
  const std::string held_;
  const std::string awaited_;
  const std::chrono::seconds deadline_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool awaited_arrived_ = false;
  bool held_once_ = false;
  bool released_in_time_ = false;
};

// A walk thread that runs out of folders hands its partial batch over before it waits for more:
// held back, its entries would reach the store only when the walk ends. Two roots on two threads:
// the first root's first full batch is held until the second root's entries arrive, which only
// a hand-over before waiting brings while the other thread is still busy.
TEST(WalkConcurrency, ThreadOutOfFoldersHandsOverItsPartialBatchFirst) {
  TempTree tree;
  std::multiset<std::string> expected = {tree.path("big"), tree.path("small")};
  for (int i = 0; i < 310; ++i) {
    const std::string rel = (i < 300 ? "big/f" : "small/f") + std::to_string(i);
    tree.add(rel);
    expected.insert(tree.path(rel));
  }
  // Bounded so that entries held back fail the test instead of hanging it.
  auto gate =
      std::make_shared<HandOverGate>(tree.path("big"), tree.path("small"), std::chrono::seconds(5));
  pathsearch::WalkSettings settings;
  settings.roots = {tree.path("big"), tree.path("small")};
  settings.options.threads = 2;
  pathsearch::walker_worker(std::move(settings), nullptr, gate, [] {});
  EXPECT_TRUE(gate->held_once()) << "no hand-over of the first root's entries was held";
  EXPECT_TRUE(gate->released_in_time())
      << "the second root's entries stayed with their walk thread while it waited";
  EXPECT_EQ(paths_of(gate->items()), expected);
}

}  // namespace
}  // namespace walk_test
