// What the walk stores: roots, links, ignore sources beyond git's, bad input and stopping.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "path-search/src/lib/walk/overrides.h"
#include "path-search/src/lib/walk/root_match.h"
#include "path-search/tests/walk_fixture.h"

namespace walk_test {
namespace {

using Paths = std::vector<std::string>;

// Every stored item with its path relative to the first root and its matcher text.
Paths stored(const std::vector<std::string>& roots, bool respect_ignore = true) {
  return relative_paths(walk(roots, 4, respect_ignore).items, roots.front());
}

TEST(WalkRoots, RootsAreStoredWithEmptyTextAndEverythingBelowThem) {
  TempTree tree;
  tree.add("r/a/b.txt");
  tree.add("r/.hidden");
  tree.add("r/.git/config");
  const WalkResult result = walk({tree.path("r")});
  EXPECT_EQ(result.completions, 1);
  EXPECT_EQ(relative_paths(result.items, tree.path("r")),
            (Paths{"", ".git", ".git/config", ".hidden", "a", "a/b.txt"}));
  for (const Item& item : result.items) {
    const std::string rel =
        item.path == tree.path("r") ? "" : item.path.substr(tree.path("r").size() + 1);
    EXPECT_EQ(item.column0, pathsearch::matcher_text(rel)) << item.path;
  }
}

TEST(WalkRoots, NestedAndRepeatedRootsAreWalkedEachInFull) {
  TempTree tree;
  tree.add("a/b/c");
  tree.add("a/x");
  tree.add("ab/y");
  // Every stored path (relative to the tree) with its matcher text, sorted.
  auto listing = [&](const std::vector<std::string>& roots) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Item& i : walk(roots).items) {
      out.emplace_back(i.path.substr(tree.root().size() + 1), i.column0.bytes);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  using Listing = std::vector<std::pair<std::string, std::string>>;
  // Nested: everything below a/b twice, both times relative to a/b.
  EXPECT_EQ(
      listing({tree.path("a"), tree.path("a/b")}),
      (Listing{{"a", ""}, {"a/b", ""}, {"a/b", ""}, {"a/b/c", "c"}, {"a/b/c", "c"}, {"a/x", "x"}}));
  // Repeated: every path twice.
  EXPECT_EQ(listing({tree.path("ab"), tree.path("ab")}),
            (Listing{{"ab", ""}, {"ab", ""}, {"ab/y", "y"}, {"ab/y", "y"}}));
  // a and ab: ab/y belongs to ab only.
  EXPECT_EQ(
      listing({tree.path("a"), tree.path("ab")}),
      (Listing{
          {"a", ""}, {"a/b", "b"}, {"a/b/c", "b/c"}, {"a/x", "x"}, {"ab", ""}, {"ab/y", "y"}}));
}

// The walk works out an entry's root once per folder; every item must still carry the matcher
// text of the path that get_file_path finds for it, however the roots are written and nested
// (entries that are roots themselves have an empty text, whatever their names hold).
TEST(WalkRoots, EveryEntryIsMatchedRelativeToItsDeepestRootHoweverRootsAreWritten) {
  TempTree tree;
  tree.add("r/a/b/c.txt");
  tree.add("r/a/x");
  tree.add("r/\xC3\xA9/y\xC3\xA9");
  const std::string r = tree.path("r");
  const std::vector<std::string> roots = {r, r + "/a/", r + "//a/./b/.", r + "/\xC3\xA9"};
  const auto items = walk(roots).items;
  // Each root in full: 7 entries below r (itself included), 4 below a, 2 below b, 2 below é.
  EXPECT_EQ(items.size(), 15u);
  std::multiset<std::string> texts;
  for (const Item& item : items) {
    const auto where = pathsearch::get_file_path(item.path, roots);
    ASSERT_TRUE(where) << item.path;
    EXPECT_EQ(item.column0, pathsearch::matcher_text(where->relative)) << item.path;
    texts.insert(where->relative);
  }
  EXPECT_EQ(texts, (std::multiset<std::string>{"", "", "", "", "", "", "", "", "c.txt", "c.txt",
                                               "c.txt", "x", "x", "y\xC3\xA9", "y\xC3\xA9"}));
}

TEST(WalkRoots, MissingRootStoresNothingAndStillCompletes) {
  TempTree tree;
  const WalkResult result = walk({tree.path("missing"), tree.path("missing/too")});
  EXPECT_TRUE(result.items.empty());
  EXPECT_EQ(result.completions, 1);
}

TEST(WalkRoots, RelativeRootKeepsItsTextInPathsButNotInMatcherText) {
  TempTree tree;
  tree.add("src/lib/a.c");
  tree.add(".gitignore", "*.o\n");
  tree.add(".git/");
  tree.add("src/b.o");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(tree.root().c_str()), 0);
  const auto items = walk({"./src"}).items;
  ASSERT_EQ(::chdir(old), 0);
  std::set<std::pair<std::string, std::string>> got;
  for (const Item& i : items) got.insert({i.path, i.column0.bytes});
  // The parent folder's .gitignore applies to the relative root too.
  EXPECT_EQ(got, (std::set<std::pair<std::string, std::string>>{
                     {"./src", ""}, {"./src/lib", "lib"}, {"./src/lib/a.c", "lib/a.c"}}));
}

TEST(WalkRoots, RootThatARuleWouldLeaveOutIsStillWalked) {
  TempTree tree;
  tree.add("repo/.git/");
  tree.add("repo/.gitignore", "build/\n*.o\n");
  tree.add("repo/build/out.bin");
  tree.add("repo/build/x.o");
  tree.add("repo/build/sub/");
  EXPECT_EQ(stored({tree.path("repo/build")}), (Paths{"", "out.bin", "sub"}));
}

TEST(WalkIgnoreSources, DotIgnoreAppliesEverywhereAndBeforeGitignore) {
  TempTree tree;
  tree.add(".ignore", "*.skip\n");  // a parent folder of the root
  tree.add("top/plain/a.skip");
  tree.add("top/plain/.gitignore", "*.txt\n");  // outside any repository: no effect
  tree.add("top/plain/b.txt");
  tree.add("top/repo/.git/");
  tree.add("top/repo/.gitignore", "*.txt\n!keep.log\n");
  tree.add("top/repo/.ignore", "!forced.txt\nkeep.log\n");
  tree.add("top/repo/forced.txt");
  tree.add("top/repo/other.txt");
  tree.add("top/repo/keep.log");
  tree.add("top/repo/sub/.ignore", "!*.skip\n");
  tree.add("top/repo/sub/c.skip");
  tree.add("top/repo/d.skip");
  // Left out: plain/a.skip, repo/other.txt, repo/keep.log, repo/d.skip.
  EXPECT_EQ(stored({tree.path("top")}),
            (Paths{"", "plain", "plain/.gitignore", "plain/b.txt", "repo", "repo/.git",
                   "repo/.gitignore", "repo/.ignore", "repo/forced.txt", "repo/sub",
                   "repo/sub/.ignore", "repo/sub/c.skip"}));
  // With ignore files off everything is there.
  EXPECT_EQ(
      stored({tree.path("top")}, false),
      (Paths{"", "plain", "plain/.gitignore", "plain/a.skip", "plain/b.txt", "repo", "repo/.git",
             "repo/.gitignore", "repo/.ignore", "repo/d.skip", "repo/forced.txt", "repo/keep.log",
             "repo/other.txt", "repo/sub", "repo/sub/.ignore", "repo/sub/c.skip"}));
}

TEST(WalkIgnoreSources, GitRulesStopAtTheRepositoryRoot) {
  TempTree tree;
  tree.add("outer/.git/");
  tree.add("outer/.gitignore", "*.a\n*.b\n");
  tree.add("outer/x.a");
  tree.add("outer/jj/.jj/");  // a repository of its own
  tree.add("outer/jj/.gitignore", "*.c\n");
  tree.add("outer/jj/y.a");
  tree.add("outer/jj/z.c");
  tree.add("outer/gitfile/.git", "gitdir: ../.git/modules/m\n");
  tree.add("outer/.git/modules/m/info/exclude", "*.d\n");
  tree.add("outer/gitfile/w.b");
  tree.add("outer/gitfile/v.d");
  // Left out: x.a, jj/z.c, gitfile/v.d.
  EXPECT_EQ(stored({tree.path("outer")}),
            (Paths{"", ".git", ".git/modules", ".git/modules/m", ".git/modules/m/info",
                   ".git/modules/m/info/exclude", ".gitignore", "gitfile", "gitfile/.git",
                   "gitfile/w.b", "jj", "jj/.gitignore", "jj/.jj", "jj/y.a"}));
  // A root inside the inner repository: the outer rules still do not reach it.
  EXPECT_EQ(stored({tree.path("outer/jj")}), (Paths{"", ".gitignore", ".jj", "y.a"}));
}

TEST(WalkIgnoreSources, OverridesComeFirstAndBadGlobsAreRejected) {
  TempTree tree;
  tree.add("r/.git/");
  tree.add("r/.gitignore", "!*.log\n");
  tree.add("r/a.log");
  tree.add("r/sub/b.log");
  tree.add("r/c.txt");
  tree.add("r/gen/d.txt");
  const auto built = pathsearch::build_override_set(tree.path("r"), {"!*.log", "!/gen"});
  ASSERT_TRUE(built.ok()) << built.error();
  const Paths got =
      relative_paths(walk({tree.path("r")}, 2, true, built.value()).items, tree.path("r"));
  EXPECT_EQ(got, (Paths{"", ".git", ".gitignore", "c.txt", "sub"}));

  // Globs are relative to the first root, written with or without "./".
  const auto relative = pathsearch::build_override_set("./src", {"!/gen", "!*.log"});
  ASSERT_TRUE(relative.ok()) << relative.error();
  const pathsearch::OverrideSet& set = *relative.value();
  EXPECT_EQ(set.match("./src/gen", true), pathsearch::IgnoreMatch::Ignore);
  EXPECT_EQ(set.match("./src/a/gen", true), pathsearch::IgnoreMatch::None);
  EXPECT_EQ(set.match("/elsewhere/x.log", false), pathsearch::IgnoreMatch::Ignore);

  const auto bad = pathsearch::build_override_set(tree.path("r"), {"![abc"});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("[abc"), std::string::npos) << bad.error();
}

TEST(WalkLinks, LinksAreFollowedButNotIntoTheirOwnAncestry) {
  TempTree tree;
  tree.add("r/dir/f");
  tree.link("r/to-dir", "dir");
  tree.link("r/dir/up", "..");
  tree.link("r/dangling", "nowhere");
  tree.link("r/file-link", "dir/f");
  tree.add("real/g");
  tree.link("root-link", "real");
  EXPECT_EQ(stored({tree.path("r")}),
            (Paths{"", "dir", "dir/f", "file-link", "to-dir", "to-dir/f"}));
  // A root that is a link is walked as its folder, under the link's name.
  EXPECT_EQ(stored({tree.path("root-link")}), (Paths{"", "g"}));
}

// Only a link is checked against its ancestry, the folders walked from the root down to it: a
// plain folder reached again through a followed link is entered. fd follows links the same way,
// so it is the oracle (it lists neither the root nor dangling links, which the walk skips too).
TEST(WalkLinks, OnlyLinksAreCheckedAgainstTheirAncestryAsFdDoes) {
  struct Fixture {
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    std::vector<std::string> files;
    std::string root;
    Paths expected;  // besides the root itself
  };
  const Fixture fixtures[] = {
      // The link leads above the root: the root's own folder is entered again below it.
      {{{"L/r/up", ".."}},
       {"L/r/d/f", "L/side"},
       "L/r",
       {"d", "d/f", "up", "up/r", "up/r/d", "up/r/d/f", "up/side"}},
      // A link to its own folder.
      {{{"s/loop", "."}}, {"s/a"}, "s", {"a"}},
      // Links into the walk are walked again; links up the way are not.
      {{{"t/to-a", "a"}, {"t/a/b/up2", "../.."}},
       {"t/a/b/g"},
       "t",
       {"a", "a/b", "a/b/g", "to-a", "to-a/b", "to-a/b/g"}},
      // Two folders linking to each other: each is entered once through the other's link.
      {{{"m/p/toq", "../q"}, {"m/q/top", "../p"}},
       {"m/p/pf", "m/q/"},
       "m",
       {"p", "p/pf", "p/toq", "q", "q/top", "q/top/pf"}},
  };
  for (const Fixture& f : fixtures) {
    TempTree tree;
    for (const auto& file : f.files) tree.add(file);
    for (const auto& [link, target] : f.links) tree.link(link, target);
    const std::string root = tree.path(f.root);
    Paths got = stored({root});
    ASSERT_FALSE(got.empty()) << f.root;
    EXPECT_EQ(got.front(), "") << f.root;
    got.erase(got.begin());
    EXPECT_EQ(got, f.expected) << f.root;
    Paths fd;
    for (std::string line :
         split_sorted(run_in(tree.root(), tree.root(), "fdfind", {"-H", "-L", ".", root}))) {
      if (line.ends_with("/")) line.pop_back();
      fd.push_back(line.starts_with(root + "/") ? line.substr(root.size() + 1) : "?" + line);
    }
    std::sort(fd.begin(), fd.end());
    EXPECT_EQ(got, fd) << f.root;
  }
}

TEST(WalkBadInput, NamesThatAreNotUtf8AreSkippedWithEverythingBelow) {
  TempTree tree;
  tree.add("r/ok\xC3\xA9");
  tree.add("r/bad\xFF");
  tree.add("r/bad-dir\xC0/x");
  tree.add("r/.gitignore", "\xFF\xFE garbage\n[\n");  // malformed rules: no failure
  EXPECT_EQ(stored({tree.path("r")}), (Paths{"", ".gitignore", "ok\xC3\xA9"}));
}

TEST(WalkBadInput, TreesDeeperThanAPathCanBeLongAreWalkedToTheBottom) {
  TempTree tree;
  tree.add("r/");
  constexpr int kDepth = 2100;  // "d/" x 2100 is longer than a path may be
  int fd = ::open(tree.path("r").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(::openat(fd, "leaf", O_CREAT | O_WRONLY, 0644));
  ::close(fd);
  const auto items = walk({tree.path("r")}, 2).items;
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kDepth + 2));
  std::size_t longest = 0;
  for (const Item& i : items) longest = std::max(longest, i.column0.size());
  EXPECT_EQ(longest, static_cast<std::size_t>(kDepth * 2 + 4));
}

TEST(WalkStop, CancelledWalkEndsWithinTheCheckIntervalAndStillCompletes) {
  TempTree tree;
  for (int i = 0; i < 5000; ++i) tree.add("r/f" + std::to_string(i));
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  const WalkResult result = walk({tree.path("r")}, 1, true, nullptr, cancelled);
  EXPECT_EQ(result.completions, 1);
  // The root, then one thread's 1,024 counted entries.
  EXPECT_EQ(result.items.size(), 1025u);
  EXPECT_EQ(walk({tree.path("r")}, 1).items.size(), 5001u);
}

// The walk done in turns (when no thread can be created for it): a turn that has no time left
// still reads a folder, hands what it found to the store before the walk pauses, and the turns
// together store what the threaded walk stores, with one completion.
TEST(WalkInTurns, EachTurnStoresWhatItFoundBeforeItPauses) {
  TempTree tree;
  tree.add_all({"r/a.txt", "r/b.txt", "r/sub/c.txt", "r/sub/deeper/d.txt"});
  const std::string root = tree.path("r");
  auto injector = std::make_shared<RecordingInjector>();
  int completions = 0;
  pathsearch::WalkSettings settings;
  settings.roots = {root};
  settings.options.threads = 1;
  pathsearch::SteppedWalk walk(settings, nullptr, injector, [&] { ++completions; });
  EXPECT_EQ(relative_paths(injector->items(), root), Paths{""}) << "the root, when made";
  const auto no_time = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ASSERT_FALSE(walk.step(no_time));
  EXPECT_EQ(relative_paths(injector->items(), root), (Paths{"", "a.txt", "b.txt", "sub"}))
      << "the folder read in the turn is in the store when the walk pauses";
  int turns = 1;
  while (!walk.step(no_time) && turns < 100) ++turns;
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(relative_paths(injector->items(), root), stored({root}));
}

}  // namespace
}  // namespace walk_test
