// Root lookup, matcher text and the global excludes setting.
#include <gtest/gtest.h>

#include <algorithm>

#include "path-search/src/lib/entry_batch.h"
#include "path-search/src/lib/matcher_text.h"
#include "path-search/src/lib/walk/git_config.h"
#include "path-search/src/lib/walk/root_match.h"
#include "path-search/tests/cluster_oracle.h"
#include "path-search/tests/item_texts.h"

namespace pathsearch {
namespace {

struct RootCase {
  const char* path;
  std::vector<std::string> roots;
  bool found;
  std::size_t index;
  const char* relative;
};

TEST(WalkRootLookup, DeepestContainingRootWinsComponentWise) {
  const RootCase cases[] = {
      {"/a/b", {"/a/b"}, true, 0, ""},
      {"/a/b/c", {"/a/b"}, true, 0, "c"},
      {"/a/bc", {"/a/b"}, false, 0, ""},
      {"/ab/x", {"/a", "/ab"}, true, 1, "x"},
      {"/a/b/c", {"/a", "/a/b"}, true, 1, "c"},
      {"/a/b/c", {"/a/b", "/a"}, true, 0, "c"},
      {"/a/b/c", {"/a/b", "/a/b"}, true, 0, "c"},  // equally deep: the first
      {"/a/b/c", {"/a/b/", "/a//b"}, true, 0, "c"},
      {"/a//b/./c/d", {"/a/b"}, true, 0, "c/d"},
      {"/a/b/c", {"/a/./b"}, true, 0, "c"},
      {"./src/x/y", {"./src"}, true, 0, "x/y"},
      {"./src", {"./src"}, true, 0, ""},
      {"src/x", {"./src"}, false, 0, ""},
      {"/x/y", {"/"}, true, 0, "x/y"},
      {"/x/y", {"x"}, false, 0, ""},
      {"x/y", {"/x"}, false, 0, ""},
      {"/a/b", {}, false, 0, ""},
      {"/r/caf\xC3\xA9/x", {"/r"}, true, 0, "caf\xC3\xA9/x"},
      {"/r/bad\xFF/x", {"/r"}, false, 0, ""},
  };
  for (const RootCase& c : cases) {
    const auto got = get_file_path(c.path, c.roots);
    ASSERT_EQ(got.has_value(), c.found) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->root_index, c.index) << c.path;
    EXPECT_EQ(got->relative, c.relative) << c.path;
  }
}

TEST(WalkMatcherText, AsciiIsBytesOtherwiseOneUnitPerGraphemeCluster) {
  const MatcherText plain = matcher_text("src/main.cpp");
  EXPECT_TRUE(plain.ascii);
  EXPECT_EQ(plain.bytes, "src/main.cpp");
  EXPECT_EQ(plain.size(), 12u);

  // A lone carriage return stays ASCII; "\r\n" is one unit, a line feed.
  EXPECT_TRUE(matcher_text("a\rb").ascii);
  const MatcherText crlf = matcher_text("a\r\nb");
  EXPECT_FALSE(crlf.ascii);
  EXPECT_EQ(crlf.chars, std::u32string(U"a\nb"));

  struct Case {
    const char* text;
    std::u32string units;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", U"caf\u00E9"},
      // A cluster is composed before it is reduced to its first character: e + combining acute
      // is the é of a name stored precomposed, whatever the order of its marks.
      {"cafe\xCC\x81/x", U"caf\u00E9/x"},
      {"e\xCC\x82\xCC\xA3|e\xCC\xA3\xCC\x82", U"\u1EC7|\u1EC7"},
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", U"\uAC01"},          // Hangul jamo: one syllable
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA.txt", U"\U0001F1E9.txt"},  // a flag: two code points
      {"\xED\x95\x9C", U"\uD55C"},
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      // A cut-off sequence is one unit, as a query decodes it.
      {"a\xE2\x82"
       "b",
       U"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    const MatcherText t = matcher_text(c.text);
    EXPECT_FALSE(t.ascii) << c.text;
    EXPECT_EQ(t.chars, c.units) << c.text;
    EXPECT_EQ(t.size(), c.units.size()) << c.text;
  }
}

// The units of each text against the oracle's, which asks the break rule between every two code
// points and composes each cluster whole: the shortcuts taken for ASCII must cut where it cuts.
// The walk's batch, which works the units out from the end of the full path, must agree.
TEST(WalkMatcherText, UnitsAreTheClustersThatTheBreakRuleFinds) {
  for (const cluster_oracle::Case& c : cluster_oracle::kCases) {
    const std::string text = c.text;
    const std::string shown = ::testing::PrintToString(text);
    const std::u32string want = cluster_oracle::units(text);
    const bool plain = text.find("\r\n") == std::string::npos &&
                       std::all_of(text.begin(), text.end(), [](char b) { return b >= 0; });
    const MatcherText got = matcher_text(text);
    EXPECT_EQ(got.ascii, plain) << shown;
    std::u32string units;
    for (std::size_t i = 0; i < got.size(); ++i) units.push_back(got.at(i));
    EXPECT_EQ(units, want) << shown;
    EntryBatch batch;
    batch.add("/r/" + text, text);
    EXPECT_EQ(column0(batch, batch.entries()[0]), got) << shown;
  }
}

// A batch holds the full paths and column 0 back to back in shared buffers: every entry must
// read back as added, whatever its kind, also after the buffers have grown and been cleared.
TEST(WalkEntryBatch, EntriesReadBackAsAddedAcrossGrowthAndReuse) {
  struct Case {
    std::string path;
    std::string relative;
  };
  std::vector<Case> cases = {
      {"/r", ""},                                       // a root
      {"/r/src/main.cpp", "src/main.cpp"},              // ASCII, the tail of the path
      {"/r/./x", "x"},                                  // ASCII tail after a "." component
      {"/r/d\xC3\xA9j\xC3\xA0", "d\xC3\xA9j\xC3\xA0"},  // code points
      {"/r/a\r\nb", "a\r\nb"},                          // "\r\n": one unit
  };
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 7 == 0 ? "\xC3\xA9" : "");
    cases.push_back({"/r/dir/" + name, "dir/" + name});
  }
  EntryBatch batch;
  for (int round = 0; round < 2; ++round) {
    batch.clear();
    for (const Case& c : cases) batch.add(c.path, c.relative);
    ASSERT_EQ(batch.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const EntryBatch::Entry& e = batch.entries()[i];
      EXPECT_EQ(batch.path(e), cases[i].path) << i;
      EXPECT_EQ(column0(batch, e), matcher_text(cases[i].relative)) << cases[i].path;
    }
  }
  EXPECT_EQ(column0(batch, batch.entries()[3]).size(), 4u);  // déjà: four units
}

TEST(WalkGlobalExcludes, ReadsTheFirstExcludesFileLine) {
  struct Case {
    const char* config;
    const char* expected;  // nullptr: no setting
  };
  const Case cases[] = {
      {"[core]\n\texcludesfile = /etc/ignore\n", "/etc/ignore"},
      {"[core]\n\tExcludesFile=~/.gitignore_global\n", "/home/u/.gitignore_global"},
      {"[core]\n  excludesFile = \"/with space/x\"  \n", "/with space/x"},
      {"[user]\nexcludesfile = /first\n[core]\nexcludesfile = /second\n", "/first"},
      {"[core]\n\tattributesfile = /a\n", nullptr},
      {"# excludesfile = /commented\n", nullptr},
      {"excludesfile =\nexcludesfile = /after-empty\n", "/after-empty"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = excludes_file_setting(c.config, "/home/u");
    ASSERT_EQ(got.has_value(), c.expected != nullptr) << c.config;
    if (got) {
      EXPECT_EQ(*got, c.expected) << c.config;
    }
  }
}

}  // namespace
}  // namespace pathsearch
