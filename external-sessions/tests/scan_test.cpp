/*
 * Tests the scan library directly. It covers collect_files_into's walk (extension matching, link
 * following without cycles, skipping unlistable folders, bounded descriptor use on deep trees),
 * compare_summaries' ordering, and scan() over a fixture HOME with limits, provider filters and
 * diagnostics. The collect helper strips the root prefix so expectations read as relative paths.
 * sorted gives order-free comparisons wherever the filesystem's listing order is not fixed.
 */
#include "external-sessions/src/lib/scan/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/testing/environment.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;

// Paths relative to `root`, in the order collected.
std::vector<std::string> collect(const std::string& root, std::string_view extension) {
  std::vector<std::string> paths;
  collect_files_into(root, extension, paths);
  // Drops the root and the separator after it, which relies on every collected path starting with
  // root plus one slash.
  for (std::string& p : paths) p = p.substr(root.size() + 1);
  return paths;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Matching is case-sensitive on the last extension only. "b.JSONL", "g.jsonl.bak" and the bare
// ".jsonl" are left out. Hidden folders are entered, depth is not bounded, and a name that is not
// valid UTF-8 is still collected.
TEST(CollectFiles, ExtensionRules) {
  FixtureHome home;
  for (const char* name : {"a.jsonl", "b.JSONL", ".jsonl", "c.y.jsonl", "d.json", "e",
                           ".hidden/f.jsonl", "g.jsonl.bak", "deep/1/2/3/4/5/h.jsonl"}) {
    home.add(std::string("root/") + name, "{}\n");
  }
  home.add(std::string("root/bad\xff.jsonl"), "{}\n");
  EXPECT_EQ(sorted(collect(home.path("root"), "jsonl")),
            sorted({"a.jsonl", "c.y.jsonl", ".hidden/f.jsonl", "deep/1/2/3/4/5/h.jsonl",
                    "bad\xff.jsonl"}));
  EXPECT_EQ(collect(home.path("root"), "json"), std::vector<std::string>{"d.json"});
  // A missing root and a root that is a plain file both give nothing rather than an error.
  EXPECT_TRUE(collect(home.path("missing"), "jsonl").empty());
  EXPECT_TRUE(collect(home.path("root/a.jsonl"), "jsonl").empty());
}

TEST(CollectFiles, DepthFirstInListingOrder) {
  FixtureHome home;
  home.add("root/x/1.jsonl", "");
  home.add("root/x/y/2.jsonl", "");
  home.add("root/3.jsonl", "");
  home.add("root/z/4.jsonl", "");
  std::vector<std::string> got = collect(home.path("root"), "jsonl");
  ASSERT_EQ(got.size(), 4u);
  // A folder's files stand together where the folder stands in its parent's listing.
  auto pos = [&](std::string_view p) { return std::find(got.begin(), got.end(), p) - got.begin(); };
  // Only adjacency is checked, since listing order depends on the filesystem. A breadth-first walk
  // could place 3.jsonl or z/4.jsonl between x/1.jsonl and x/y/2.jsonl; a depth-first one cannot.
  EXPECT_EQ(std::abs(pos("x/1.jsonl") - pos("x/y/2.jsonl")), 1);
}

// The "up" and "self" links are skipped, yet the shared folder below is walked twice. Cycles are
// therefore judged by the chain of folders currently being walked, not by every folder seen
// before.
TEST(CollectFiles, FollowsLinksWithoutLooping) {
  FixtureHome home;
  home.add("root/real/a.jsonl", "");
  home.add("outside/b.jsonl", "");
  home.add("target.jsonl", "");
  home.link("root/linked", home.path("outside"));           // a link to a folder is walked
  home.link("root/real/up", home.path("root"));             // back to an ancestor: not re-entered
  home.link("root/real/self", home.path("root/real"));      // to itself: not re-entered
  home.link("root/file.jsonl", home.path("target.jsonl"));  // a link to a file is collected
  home.link("root/dangling.jsonl", home.path("nowhere"));   // so is a dangling one
  EXPECT_EQ(sorted(collect(home.path("root"), "jsonl")),
            sorted({"real/a.jsonl", "linked/b.jsonl", "file.jsonl", "dangling.jsonl"}));

  // The same folder reached through two links that form no cycle is walked once for each.
  FixtureHome twice;
  twice.add("shared/s.jsonl", "");
  twice.link("root/one", twice.path("shared"));
  twice.link("root/two", twice.path("shared"));
  EXPECT_EQ(sorted(collect(twice.path("root"), "jsonl")), sorted({"one/s.jsonl", "two/s.jsonl"}));
}

TEST(CollectFiles, UnlistableFolderIsSkipped) {
  // The super-user can still list a mode-0 folder, so b.jsonl would appear and the expectation
  // would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  FixtureHome home;
  home.add("root/open/a.jsonl", "");
  home.add("root/closed/b.jsonl", "");
  ::chmod(home.path("root/closed").c_str(), 0);
  // The unlistable folder's file is left out, and the walk still returns the file beside it.
  EXPECT_EQ(collect(home.path("root"), "jsonl"), std::vector<std::string>{"open/a.jsonl"});
}

TEST(CollectFiles, VeryDeepTreeNeitherOverflowsNorRunsOutOfDescriptors) {
  FixtureHome home;
  // 1,200 levels, built with relative steps (the deep paths stay within PATH_MAX); a file at
  // level 1,000.
  std::string root = home.add("root/");
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // Each step's descriptor is closed as soon as the next is open, so building the tree never holds
  // more than two at once.
  for (int level = 1; level <= 1200; ++level) {
    ASSERT_EQ(::mkdirat(dir, "d", 0755), 0);
    int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    // mid.jsonl is created empty by opening it with O_CREAT and closing it at once.
    if (level == 1000) ::close(::openat(dir, "mid.jsonl", O_WRONLY | O_CREAT, 0644));
  }
  ::close(dir);
  home.add("root/top.jsonl", "");

  // Far fewer descriptors than levels: a walk that kept one open per level would lose files.
  rlimit old_limit;
  ::getrlimit(RLIMIT_NOFILE, &old_limit);
  rlimit low = old_limit;
  // 64 descriptors against 1,200 levels. The old limit is restored straight after the walk so that
  // later tests are unaffected.
  low.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &low);
  std::vector<std::string> got = collect(root, "jsonl");
  ::setrlimit(RLIMIT_NOFILE, &old_limit);

  std::string mid;
  // The expected path is 1,000 "d/" steps, 2,000 characters, followed by the file name.
  for (int level = 1; level <= 1000; ++level) mid += "d/";
  mid += "mid.jsonl";
  EXPECT_EQ(sorted(got), sorted({"top.jsonl", mid}));
}

TEST(CompareSummaries, Table) {
  auto make = [](std::uint64_t mtime, std::string updated, std::string provider,
                 std::string title) {
    ExternalSessionSummary s;
    s.modified_at_epoch = mtime;
    s.updated_at = std::move(updated);
    s.provider = std::move(provider);
    s.title = std::move(title);
    return s;
  };
  struct Case {
    ExternalSessionSummary a, b;
    std::strong_ordering expected;
  };
  // Read as a precedence where "less" means a sorts first: larger modified_at_epoch first, then
  // larger updated_at as a string, then provider ascending, then title ascending by bytes. Case 5
  // shows this: equal times and "u" dates, so "claude" before "codex" decides it despite titles
  // "z" and "a".
  const Case cases[] = {
      {make(2, "", "kiro", "z"), make(1, "Z", "claude", "a"), std::strong_ordering::less},
      {make(0, "x", "claude", "a"), make(1, "", "kiro", "z"), std::strong_ordering::greater},
      {make(5, "2026-01-02", "kiro", "z"), make(5, "2026-01-01", "claude", "a"),
       std::strong_ordering::less},
      {make(5, "", "claude", "a"), make(5, "a", "codex", "a"), std::strong_ordering::greater},
      {make(5, "u", "claude", "z"), make(5, "u", "codex", "a"), std::strong_ordering::less},
      {make(5, "u", "kiro", "a"), make(5, "u", "codex", "a"), std::strong_ordering::greater},
      {make(5, "u", "codex", "Title"), make(5, "u", "codex", "title"), std::strong_ordering::less},
      {make(5, "u", "codex", "ab"), make(5, "u", "codex", "a"), std::strong_ordering::greater},
      // Bytes compare unsigned: é (0xC3 0xA9) sorts after z.
      {make(5, "u", "codex", "\u00e9"), make(5, "u", "codex", "z"), std::strong_ordering::greater},
      {make(5, "u", "codex", "t"), make(5, "u", "codex", "t"), std::strong_ordering::equal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_summaries(c.a, c.b), c.expected) << c.a.title << " vs " << c.b.title;
  }
}

TEST(ScanSessions, SortsCutsAndKeepsDiagnostics) {
  FixtureHome home;
  home.codex("2026/a.jsonl", {testing::codex_message_line("user", "codex old", "T1"), "bad"});
  home.codex("2026/b.jsonl", {testing::codex_message_line("user", "codex new", "T1")});
  home.claude("p/c.jsonl", {testing::claude_line({.text = "claude same"})});
  home.kiro_metadata("k.json", testing::kiro_metadata_json("k", "kiro same", "/k", "C", "U"));
  home.set_mtime(".codex/sessions/2026/a.jsonl", 1000);
  home.set_mtime(".codex/sessions/2026/b.jsonl", 3000);
  home.set_mtime(".claude/projects/p/c.jsonl", 2000);
  home.set_mtime(".kiro/sessions/cli/k.json", 2000);
  // scan resolves its folders from HOME, so HOME is set for this scope only.
  const testing_support::ScopedEnv scope("HOME", home.path());

  ScanResponse all = scan(std::nullopt, kNoLimit);
  std::vector<std::string> titles;
  for (const auto& s : all.sessions) titles.push_back(s.title);
  // Newest first; at equal times the larger updatedAt ("U" over the Claude line's date).
  EXPECT_EQ(titles,
            (std::vector<std::string>{"codex new", "kiro same", "claude same", "codex old"}));
  ASSERT_EQ(all.diagnostics.size(), 1u);
  EXPECT_EQ(all.diagnostics[0].line, 2u);

  // A zero limit removes every session yet keeps the same diagnostics, so files are still read
  // before the cut.
  ScanResponse cut = scan(std::nullopt, 0);
  EXPECT_TRUE(cut.sessions.empty());
  EXPECT_EQ(cut.diagnostics, all.diagnostics);

  ScanResponse kiro = scan(Provider::Kiro, 10);
  ASSERT_EQ(kiro.sessions.size(), 1u);
  EXPECT_EQ(kiro.sessions[0].provider, "kiro");
  // A limit of 1 keeps only the newest Codex session, b.jsonl at 3000.
  EXPECT_EQ(scan(Provider::Codex, 1).sessions.at(0).title, "codex new");
}

TEST(ScanSessions, EqualTimesOrderByProviderThenTitle) {
  FixtureHome home;
  // All four share the same mtime and empty timestamps, so provider decides first and then title
  // by bytes: "Same" sorts before "same".
  home.kiro_metadata("k.json", testing::kiro_metadata_json("k", "same", "/k", "", ""));
  home.codex("b.jsonl", {testing::codex_message_line("user", "same", "")});
  home.codex("a.jsonl", {testing::codex_message_line("user", "Same", "")});
  home.claude("p/c.jsonl", {testing::claude_line({.text = "same", .timestamp = ""})});
  for (const char* f : {".kiro/sessions/cli/k.json", ".codex/sessions/a.jsonl",
                        ".codex/sessions/b.jsonl", ".claude/projects/p/c.jsonl"}) {
    home.set_mtime(f, 5000);
  }
  const testing_support::ScopedEnv scope("HOME", home.path());
  std::vector<std::string> order;
  for (const auto& s : scan(std::nullopt, kNoLimit).sessions)
    order.push_back(s.provider + ":" + s.title);
  EXPECT_EQ(order,
            (std::vector<std::string>{"claude:same", "codex:Same", "codex:same", "kiro:same"}));
}

TEST(ScanSessions, HomeUnsetOrEmpty) {
  FixtureHome home;
  // The file holds only a damaged line, so an empty diagnostics list under an unset HOME shows
  // nothing was read.
  home.codex("a.jsonl", {"bad"});
  {
    const testing_support::ScopedEnv scope("HOME", std::nullopt);
    ScanResponse r = scan(std::nullopt, kNoLimit);
    EXPECT_TRUE(r.sessions.empty());
    EXPECT_TRUE(r.diagnostics.empty());
  }
  // An empty HOME leaves the relative folder, resolved against the working directory.
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(home.path());
  {
    const testing_support::ScopedEnv scope("HOME", "");
    ScanResponse r = scan(Provider::Codex, kNoLimit);
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_EQ(r.sessions[0].source_path, ".codex/sessions/a.jsonl");
  }
  // Restores the working directory so that later tests resolve relative paths as before.
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace sessions
