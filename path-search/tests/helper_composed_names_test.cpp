// Names stored decomposed (as macOS often stores them: "e" + U+0301) and names stored precomposed
// are found alike, through the helper as the host application runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

struct Found {
  std::uint64_t score = 0;
  std::vector<std::uint64_t> indices;
  bool operator==(const Found&) const = default;
};

// The matches of a "sessionUpdated" line by path. An entry that lacks a member fails the test
// and is left out.
std::map<std::string, Found> found_of(const Note& n) {
  std::map<std::string, Found> out;
  const json::Value* files = n.params.find("files");
  if (files == nullptr || !files->is_array()) {
    ADD_FAILURE() << "no files in " << n.raw;
    return out;
  }
  for (const json::Value& f : files->as_array()) {
    const json::Value* path = f.find("path");
    const json::Value* score = f.find("score");
    const json::Value* indices = f.find("indices");
    Found found;
    if (path == nullptr || !path->is_string() || score == nullptr || !score->get_u64(found.score) ||
        indices == nullptr || !indices->is_array()) {
      ADD_FAILURE() << "incomplete match in " << n.raw;
      continue;
    }
    for (const json::Value& i : indices->as_array()) {
      std::uint64_t v = 0;
      EXPECT_TRUE(i.get_u64(v)) << n.raw;
      found.indices.push_back(v);
    }
    out[path->as_string()] = found;
  }
  return out;
}

TEST(HelperComposedNames, EitherFormOfAQueryFindsEitherFormOfAName) {
  const std::string nfc = "nfc/caf\xC3\xA9.txt";
  const std::string nfd = "nfd/cafe\xCC\x81.txt";
  const std::string plain = "abc/cafe.txt";
  TempTree tree;
  tree.add_all({nfc, nfd, plain});
  HelperProcess helper;
  helper.send(start_line("s", {tree.root()}));
  std::vector<Note> seen;
  ASSERT_TRUE(read_until_completed(helper, "s", "", seen)) << "the walk never completed";

  // An accented letter typed either way finds both names, each reported with its own bytes, the
  // same score and the positions of its clusters; the name without the accent is not found.
  struct Case {
    std::string query;
    std::vector<std::uint64_t> indices;
    bool plain_found;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", {4, 5, 6, 7}, false},  {"cafe\xCC\x81", {4, 5, 6, 7}, false},
      {"CAFE\xCC\x81", {4, 5, 6, 7}, false}, {"'\xC3\xA9.t", {7, 8, 9}, false},
      {"'e\xCC\x81.t", {7, 8, 9}, false},    {"cafe", {4, 5, 6, 7}, true},
  };
  for (const Case& c : cases) {
    const std::size_t from = seen.size();
    helper.send(update_line("s", c.query));
    ASSERT_TRUE(read_until_completed(helper, "s", c.query, seen)) << c.query;
    const Note* update = nullptr;
    for (std::size_t i = seen.size(); i-- > from && update == nullptr;) {
      if (seen[i].method == "sessionUpdated" && seen[i].query == c.query) update = &seen[i];
    }
    ASSERT_NE(update, nullptr) << "no ranking for " << c.query;
    const std::map<std::string, Found> found = found_of(*update);
    ASSERT_EQ(found.size(), c.plain_found ? 3u : 2u) << update->raw;
    ASSERT_TRUE(found.count(nfc) && found.count(nfd)) << update->raw;
    EXPECT_EQ(found.at(nfc), found.at(nfd)) << update->raw;
    EXPECT_EQ(found.at(nfd).indices, c.indices) << update->raw;
  }
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

}  // namespace
}  // namespace pathsearch_helper::testing
