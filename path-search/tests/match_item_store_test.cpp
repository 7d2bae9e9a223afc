// The item store with non-ASCII matcher texts: several in one batch, as the walk stores a folder,
// must be stored as one at a time; and a real tree of accented names is ranked through the helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "path-search/src/lib/entry_batch_for_tests.h"
#include "path-search/src/lib/match/item_store.h"
#include "path-search/tests/helper_fixture.h"
#include "path-search/tests/item_texts.h"

namespace pathsearch::match {
namespace {

struct MixedItem {
  std::string path;
  std::string ascii_text;  // when the text is ASCII
  std::u32string units;    // otherwise
};

// ASCII and non-ASCII texts interleaved, non-ASCII ones side by side and of different lengths,
// one ASCII text that is not the tail of its path.
const std::vector<MixedItem>& mixed_items() {
  static const std::vector<MixedItem> items = {
      {"/r/a.txt", "a.txt", {}},
      {"/r/\u00c9t\u00e9.txt", {}, U"\u00c9t\u00e9.txt"},
      {"/r/\u00c9COLE.md", {}, U"\u00c9COLE.md"},
      {"/r/na\u00efve/r\u00e9sum\u00e9.pdf", {}, U"na\u00efve/r\u00e9sum\u00e9.pdf"},
      {"/r/b", "b", {}},
      {"/r/\u03a9mega", {}, U"\u03a9mega"},
      {"/r/\u00e9", {}, U"\u00e9"},
      {"/elsewhere", "x/y", {}},
      {"/r/caf\u00e9/Z\u00dcRICH", {}, U"caf\u00e9/Z\u00dcRICH"},
  };
  return items;
}

void add_item(EntryBatch& batch, const MixedItem& m) {
  if (m.units.empty()) {
    EntryBatchForTests::add_ascii(batch, m.path, m.ascii_text);
  } else {
    EntryBatchForTests::add_units(batch, m.path, m.units);
  }
}

void expect_same_text(const ItemText& got, const OwnedText& want, const std::string& path) {
  SCOPED_TRACE(path);
  ASSERT_EQ(got.ascii(), want.ascii);
  EXPECT_EQ(got.mask, want.mask);
  if (want.ascii) {
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(got.bytes), got.len), want.bytes);
    return;
  }
  EXPECT_EQ(std::u32string_view(got.orig, got.len), want.orig);
  EXPECT_EQ(std::u32string_view(got.fold, got.len), want.fold);
  EXPECT_EQ(std::u32string_view(got.norm, got.len), want.norm);
}

TEST(ItemStoreBatch, NonAsciiItemsInOneBatchAreStoredAsOneAtATime) {
  const std::vector<MixedItem>& items = mixed_items();
  EntryBatch batch;
  for (const MixedItem& m : items) add_item(batch, m);
  ItemStore together;
  ItemStore one_by_one;
  push_ascii(together, "/first", "first");  // the batch does not start the store
  push_ascii(one_by_one, "/first", "first");
  EXPECT_EQ(together.push_batch(batch), 1u);
  for (const MixedItem& m : items) {
    EntryBatch one;
    add_item(one, m);
    one_by_one.push_batch(one);
  }
  ASSERT_EQ(together.count(), items.size() + 1);
  ASSERT_EQ(one_by_one.count(), items.size() + 1);

  for (std::uint32_t i = 0; i < items.size(); ++i) {
    const MixedItem& m = items[i];
    const OwnedText want = m.units.empty() ? prepare_ascii(m.ascii_text) : prepare_units(m.units);
    for (const ItemStore* store : {&together, &one_by_one}) {
      const ItemStore::Item got = store->get(i + 1);
      EXPECT_EQ(got.path, m.path);
      expect_same_text(got.text, want, m.path);
    }
  }
  // As the user sees it: a plain query finds the accented names stored in the batch.
  const std::pair<const char*, std::uint32_t> found[] = {
      {"ecole", 3}, {"ete", 2}, {"resume", 4}, {"zurich", 9}, {"\u03c9mega", 6}};
  for (const auto& [query, index] : found) {
    EXPECT_TRUE(score_item(parse_pattern(query), together.get(index).text).has_value())
        << query << " vs " << together.get(index).path;
  }
}

}  // namespace
}  // namespace pathsearch::match

namespace pathsearch_helper::testing {
namespace {

// The paths of an update's files, sorted.
std::vector<std::string> paths_of(const Note& update) {
  std::vector<std::string> out;
  const json::Value* files = update.params.find("files");
  if (files == nullptr || !files->is_array()) return out;
  for (const json::Value& f : files->as_array()) {
    const json::Value* path = f.find("path");
    out.push_back(path != nullptr && path->is_string() ? path->as_string() : "?");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One folder of accented names among plain ones: the walk stores them in one batch. Each query,
// typed plain or accented, finds its one file.
TEST(ItemStoreBatch, RealTreeWithAccentedNamesIsRankedByWhatUsersType) {
  TempTree tree;
  tree.add_all({"docs/plain.txt", "docs/\u00c9t\u00e9.txt", "docs/\u00c9COLE.md", "docs/b.c",
                "docs/caf\u00e9.txt", "docs/na\u00efve.c", "docs/r\u00e9sum\u00e9.pdf",
                "docs/\u03a9mega.txt", "docs/Z\u00dcRICH.md", "docs/zz.h"});
  const std::pair<std::string, std::string> cases[] = {
      {"ecole", "docs/\u00c9COLE.md"},         {"\u00e9cole", "docs/\u00c9COLE.md"},
      {"ete", "docs/\u00c9t\u00e9.txt"},       {"\u00e9t\u00e9", "docs/\u00c9t\u00e9.txt"},
      {"cafe", "docs/caf\u00e9.txt"},          {"naive", "docs/na\u00efve.c"},
      {"resume", "docs/r\u00e9sum\u00e9.pdf"}, {"\u03c9mega", "docs/\u03a9mega.txt"},
      {"zurich", "docs/Z\u00dcRICH.md"},
  };
  HelperProcess helper;
  helper.send(start_line("s", {tree.root()}));
  std::vector<Note> seen;
  ASSERT_TRUE(read_until_completed(helper, "s", "", seen));
  for (const auto& [typed, path] : cases) {
    const std::string& query = typed;  // a name the lambda below can take
    const std::size_t from = seen.size();
    helper.send(update_line("s", query));
    ASSERT_TRUE(read_until_completed(helper, "s", query, seen)) << query;
    const auto update = std::find_if(seen.rbegin(), seen.rend() - from, [&](const Note& n) {
      return n.method == "sessionUpdated" && n.query == query;
    });
    ASSERT_NE(update, seen.rend() - from) << "no ranking for " << query;
    EXPECT_EQ(paths_of(*update), std::vector<std::string>{path}) << query;
  }
  EXPECT_EQ(helper.finish(), 0);
}

}  // namespace
}  // namespace pathsearch_helper::testing
