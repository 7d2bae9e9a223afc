// The walk on many threads: every entry exactly once, whatever the interleaving, and a stop
// from another thread ends it.
#include <gtest/gtest.h>

#include <thread>

#include "path-search/tests/spawn_limit.h"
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
    pathsearch::SpawnLimit limit(allowed);
    const WalkResult result = walk({tree.path("r")}, 8);
    EXPECT_EQ(result.completions, 1) << allowed;
    EXPECT_EQ(paths_of(result.items), single) << allowed;
    EXPECT_EQ(pathsearch::spawn_allowance().load(), 0) << "every thread allowed was used";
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

}  // namespace
}  // namespace walk_test
