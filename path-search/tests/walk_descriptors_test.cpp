// The walk with hardly a descriptor free: it waits for its own to close instead of leaving
// folders or ignore files out, and its threads never wait for each other for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

#include "common/platform/fd_gate.h"
#include "common/platform/fd_gate_for_tests.h"
#include "common/tests/descriptor_squeeze.h"
#include "path-search/tests/walk_fixture.h"

namespace walk_test {
namespace {

using testing_support::DescriptorSqueeze;
using Paths = std::vector<std::string>;

// A repository below a folder with an ".ignore", every folder with ignore files of its own, an
// "info/exclude" and a global excludes file: each source leaves something out, and reading each
// takes a second descriptor while the folder is open.
class Fixture {
 public:
  Fixture()
      : home_("HOME", tree_.path("home")), config_("XDG_CONFIG_HOME", tree_.path("home/.config")) {
    tree_.add("home/.gitconfig", "[core]\n\texcludesfile = ~/global-ignore\n");
    tree_.add("home/global-ignore", "*.glob\n");
    tree_.add(".ignore", "*.up\n");
    tree_.add("r/.git/info/exclude", "*.excl\n");
    tree_.add("r/.gitignore", "*.log\n!keep.log\nbuild/\n");
    for (int d = 0; d < 16; ++d) {
      const std::string dir = "r/d" + std::to_string(d) + "/";
      tree_.add(dir + ".gitignore", "f3*\n");
      tree_.add(dir + ".ignore", "!f3b\n");
      tree_.add(dir + "build/out.o");
      for (int s = 0; s < 4; ++s) {
        const std::string sub = dir + "s" + std::to_string(s) + "/";
        tree_.add(sub + ".gitignore", "f4\n");
        for (const char* name : {"f0", "f1", "f2", "f3", "f3b", "f4", "x.log", "keep.log", "a.excl",
                                 "a.glob", "a.up"}) {
          tree_.add(sub + name);
        }
      }
    }
  }

  std::string root() const { return tree_.path("r"); }

 private:
  TempTree tree_;
  ScopedEnv home_;
  ScopedEnv config_;
};

// Opens /dev/null through the gate: a descriptor of the process's own that another thread holds.
platform::Fd open_null() {
  return platform::open_gated([] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); });
}

// Waits for `done`; false after the guard time. A walk still running then is let go (descriptors
// freed, a close reported to the gate) so that the test fails instead of hanging.
bool ended_in_time(const std::atomic<bool>& done, DescriptorSqueeze& squeeze) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done) {
    if (std::chrono::steady_clock::now() > end) {
      squeeze.release();
      open_null();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Paths walked(const std::string& root) {
  return relative_paths(walk({root}, 8).items, root);
}

// The fixture's rules are in force when descriptors are plenty: otherwise the comparisons below
// could not tell a lost ignore file.
TEST(WalkDescriptors, FixtureLeavesOutBySeveralSources) {
  Fixture fixture;
  const Paths all = walked(fixture.root());
  const auto has = [&](const std::string& p) {
    return std::find(all.begin(), all.end(), p) != all.end();
  };
  EXPECT_TRUE(has("d0/s0/f0"));
  EXPECT_TRUE(has("d0/s0/f3b"));
  EXPECT_TRUE(has("d0/s0/keep.log"));
  for (const char* name : {"f3", "f4", "x.log", "a.excl", "a.glob", "a.up"}) {
    EXPECT_FALSE(has(std::string("d0/s0/") + name)) << name;
  }
  EXPECT_FALSE(has("d0/build"));
}

// With 1, 2, 3 or 6 descriptors free and eight walk threads, the walk stores exactly what it
// stores with plenty: one free descriptor makes every folder with an ignore file be read holding
// one at a time, two make threads that hold a folder each want a second at once.
TEST(WalkDescriptors, FewFreeDescriptorsStoreWhatPlentyStores) {
  Fixture fixture;
  const Paths expected = walked(fixture.root());
  for (const int free : {1, 2, 3, 6}) {
    SCOPED_TRACE("free descriptors: " + std::to_string(free));
    Paths got;
    std::atomic<bool> done{false};
    DescriptorSqueeze squeeze(free);
    ASSERT_TRUE(squeeze.ok());
    std::thread walker([&] {
      got = walked(fixture.root());
      done = true;
    });
    const bool in_time = ended_in_time(done, squeeze);
    walker.join();
    ASSERT_TRUE(in_time) << "walk threads waited for each other";
    EXPECT_EQ(got, expected);
  }
}

// Folders whose paths are longer than 3 KiB but still leave room for a name below them, each with
// files and ignore files of its own, in a repository: with one descriptor free such a folder is
// opened at once, holding one descriptor, as a short one is (not in pieces, two at a time), and
// the walk stores what it stores with plenty.
TEST(WalkDescriptors, OneFreeDescriptorReachesFoldersWithLongPaths) {
  TempTree tree;
  const std::string name(200, 'n');
  std::string rel = "r/";
  tree.add("r/.git/");
  tree.add("r/.gitignore", "*.log\n");
  // Levels while the folder's path stays within what the system takes with a name below it.
  int long_levels = 0;
  while (tree.path(rel + name).size() < 3800) {
    rel += name + "/";
    tree.add(rel + ".ignore", "*.skip\n");
    tree.add_all({rel + "a.keep", rel + "b.skip", rel + "c.log"});
    if (tree.path(rel).size() > 3100) ++long_levels;
  }
  if (long_levels == 0) GTEST_SKIP() << "the temporary folder's path leaves no room for the tree";
  const std::string root = tree.path("r");
  const Paths expected = walked(root);
  // With plenty the deepest file is there, and the rules of each level are in force.
  ASSERT_NE(std::find(expected.begin(), expected.end(), rel.substr(2) + "a.keep"), expected.end());
  for (const std::string& p : expected) EXPECT_FALSE(p.ends_with(".skip") || p.ends_with(".log"));
  Paths got;
  std::atomic<bool> done{false};
  DescriptorSqueeze squeeze(1);
  ASSERT_TRUE(squeeze.ok());
  std::thread walker([&] {
    got = walked(root);
    done = true;
  });
  const bool in_time = ended_in_time(done, squeeze);
  walker.join();
  ASSERT_TRUE(in_time) << "walk threads waited for each other";
  // The paths are long: what differs is told by its size.
  Paths missing;
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::size_t shallowest = 0;
  for (const std::string& p : missing) {
    if (shallowest == 0 || p.size() < shallowest) shallowest = p.size();
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " entries missing, the shallowest "
                               << shallowest << " bytes below the root";
  EXPECT_EQ(got.size(), expected.size());
}

// No descriptor free while another thread holds one of the process's own: the walk waits for its
// close, from the git configuration on, and then stores everything.
TEST(WalkDescriptors, WaitsForADescriptorAnotherThreadHolds) {
  Fixture fixture;
  const Paths expected = walked(fixture.root());
  Paths got;
  std::atomic<bool> done{false};
  DescriptorSqueeze squeeze(1);
  ASSERT_TRUE(squeeze.ok());
  platform::Fd held = open_null();
  ASSERT_TRUE(held);
  std::thread walker([&] {
    got = walked(fixture.root());
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && platform::fd_gate_for_tests::waiters() == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(done) << "the walk ended while a descriptor of the process's own was held";
  held.reset();
  const bool in_time = ended_in_time(done, squeeze);
  walker.join();
  EXPECT_TRUE(in_time);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace walk_test
