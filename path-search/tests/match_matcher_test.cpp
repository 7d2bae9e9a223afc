#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "path-search/src/lib/entry_batch_for_tests.h"
#include "path-search/src/lib/match/matcher.h"
#include "path-search/src/lib/match/matcher_for_tests.h"
#include "path-search/src/lib/matcher_text.h"
#include "path-search/tests/item_texts.h"
#include "path-search/tests/match_driver.h"
#include "common/testing/spawn_limit.h"

namespace pathsearch::match {
namespace {

using std::chrono::milliseconds;
using testing_support::SpawnLimit;

// The ranking computed the slow way: every item scored, fully sorted.
std::vector<Match> brute_force(const ItemStore& store, const std::string& query, std::size_t limit,
                               std::uint64_t& matched) {
  const Pattern p = parse_pattern(query);
  std::vector<Match> all;
  for (std::uint32_t i = 0; i < store.count(); ++i) {
    const ItemStore::Item item = store.get(i);
    if (auto s = score_item(p, item.text)) all.push_back({*s, item.text.len, i});
  }
  matched = all.size();
  std::sort(all.begin(), all.end(), ranks_before);
  if (all.size() > limit) all.resize(limit);
  return all;
}

TEST(ItemStoreConcurrency, ReadersSeeOnlyCompleteItems) {
  ItemStore store;
  constexpr int kWriters = 4, kPerWriter = 5000;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> checked{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::uint32_t n = store.count();
      for (std::uint32_t i = n > 64 ? n - 64 : 0; i < n; ++i) {
        const ItemStore::Item item = store.get(i);
        // Every writer stores "w<k>/<i>" with its relative text "<i>" as the path's tail.
        std::string text;
        for (std::uint32_t k = 0; k < item.text.len; ++k) {
          text += static_cast<char>(item.text.ascii() ? item.text.bytes[k] : item.text.orig[k]);
        }
        ASSERT_TRUE(item.path.ends_with("/" + text)) << item.path;
        ++checked;
      }
      EXPECT_FALSE(store.find(kWriters * kPerWriter).has_value());  // never stored
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&store, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        const std::string rel = std::to_string(i);
        if (i % 7 == 0) {
          push_units(store, "w" + std::to_string(w) + "/" + rel,
                     std::u32string(rel.begin(), rel.end()));
        } else {
          push_ascii(store, "w" + std::to_string(w) + "/" + rel, rel);
        }
      }
    });
  }
  for (std::thread& t : writers) t.join();
  done = true;
  reader.join();
  ASSERT_EQ(store.count(), static_cast<std::uint32_t>(kWriters * kPerWriter));
  std::vector<int> per_writer(kWriters);
  for (std::uint32_t i = 0; i < store.count(); ++i) ++per_writer[store.get(i).path[1] - '0'];
  for (int n : per_writer) EXPECT_EQ(n, kPerWriter);
}

// What writer `w` stores as its item `seq`: by turns an ASCII text that ends the path, an ASCII
// text stored apart from it, and a text of code points.
struct Expected {
  std::string path;
  OwnedText text;
};

Expected expected_item(int w, int seq) {
  const std::string n = std::to_string(seq);
  const std::string dir = "w" + std::to_string(w) + "/";
  switch (seq % 3) {
    case 0:
      return {dir + "s" + n, prepare_ascii("s" + n)};
    case 1:
      return {dir + "n" + n, prepare_ascii("other" + n)};
    default: {
      std::u32string units = U"\u00dcu";
      units.append(n.begin(), n.end());
      return {dir + "u" + n, prepare_units(units)};
    }
  }
}

void add_expected(EntryBatch& batch, const Expected& e) {
  if (e.text.ascii) {
    EntryBatchForTests::add_ascii(batch, e.path, e.text.bytes);
  } else {
    EntryBatchForTests::add_units(batch, e.path, e.text.orig);
  }
}

// Writer and number from a stored path "w<w>/<kind><seq>".
std::pair<int, int> writer_and_seq(std::string_view path) {
  if (path.size() < 5 || path[0] != 'w' || path[2] != '/') return {-1, -1};
  int seq = 0;
  for (const char c : path.substr(4)) {
    if (c < '0' || c > '9') return {-1, -1};
    seq = seq * 10 + (c - '0');
  }
  return {path[1] - '0', seq};
}

bool same_item(const ItemStore::Item& item, const Expected& want) {
  const ItemText& t = item.text;
  if (item.path != want.path || t.ascii() != want.text.ascii || t.mask != want.text.mask) {
    return false;
  }
  if (want.text.ascii) {
    return std::string_view(reinterpret_cast<const char*>(t.bytes), t.len) == want.text.bytes;
  }
  return std::u32string_view(t.orig, t.len) == want.text.orig &&
         std::u32string_view(t.fold, t.len) == want.text.fold &&
         std::u32string_view(t.norm, t.len) == want.text.norm;
}

// Batches of 1 to 64 entries from six threads at once, while two readers look at the items just
// below the count: no reader may see an item that is not completely stored, the count never goes
// back, and each writer's items end up complete and in the order it pushed them.
TEST(ItemStoreConcurrency, BatchesFromManyThreadsAreCountedOnlyOnceComplete) {
  constexpr int kWriters = 6, kBatches = 300, kMaxBatch = 64;
  // Every item a writer may push, made beforehand so that a reader's look costs little.
  std::vector<std::vector<Expected>> items(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    for (int seq = 0; seq < kBatches * kMaxBatch; ++seq) {
      items[static_cast<std::size_t>(w)].push_back(expected_item(w, seq));
    }
  }
  ItemStore store;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> checked{0}, wrong{0}, backwards{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      std::uint32_t last = 0;
      while (!done.load()) {
        const std::uint32_t n = store.count();
        if (n < last) ++backwards;
        for (std::uint32_t i = last > 256 ? last - 256 : 0; i < n; ++i) {
          const ItemStore::Item item = store.get(i);
          const auto [w, seq] = writer_and_seq(item.path);
          if (w < 0 || w >= kWriters || seq < 0 || seq >= kBatches * kMaxBatch ||
              !same_item(item, items[static_cast<std::size_t>(w)][static_cast<std::size_t>(seq)])) {
            ++wrong;
          }
          ++checked;
        }
        last = n;
      }
    });
  }
  std::vector<int> pushed(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w));
      const std::vector<Expected>& mine = items[static_cast<std::size_t>(w)];
      EntryBatch batch;
      std::size_t seq = 0;
      for (int b = 0; b < kBatches; ++b) {
        batch.clear();
        const std::size_t size = 1 + rng() % kMaxBatch;
        for (std::size_t k = 0; k < size; ++k) add_expected(batch, mine[seq++]);
        store.push_batch(batch);
      }
      pushed[static_cast<std::size_t>(w)] = static_cast<int>(seq);
    });
  }
  for (std::thread& t : writers) t.join();
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(backwards.load(), 0u);
  EXPECT_GT(checked.load(), 0u);

  std::vector<int> next(kWriters);
  std::uint32_t total = 0;
  for (int n : pushed) total += static_cast<std::uint32_t>(n);
  ASSERT_EQ(store.count(), total);
  for (std::uint32_t i = 0; i < store.count(); ++i) {
    const ItemStore::Item item = store.get(i);
    const auto [w, seq] = writer_and_seq(item.path);
    ASSERT_EQ(seq, next[static_cast<std::size_t>(w)]++) << "item " << i << ": " << item.path;
    ASSERT_TRUE(same_item(item, expected_item(w, seq))) << "item " << i << ": " << item.path;
  }
  EXPECT_FALSE(store.find(total).has_value());
}

TEST(ItemStore, TextNotAtThePathsEndIsStoredSeparately) {
  ItemStore store;
  push_ascii(store, "/root/./a/b", "a/b");
  push_ascii(store, "/elsewhere", "x/y");
  const ItemStore::Item item = store.get(1);
  EXPECT_EQ(item.path, "/elsewhere");
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(item.text.bytes), item.text.len), "x/y");
}

TEST(PoolRanking, OrderIsScoreThenLengthThenInsertion) {
  Driver d(3, 10);
  ItemStore& store = *d.matcher.store();
  for (const char* p : {"zz/abc", "abc", "x/abc", "abcd", "y/abc", "ab_c", "nothing"})
    push_ascii(store, p, p);
  d.matcher.update_pattern("abc", true);
  EXPECT_TRUE(d.settle());
  std::vector<std::uint32_t> order;
  for (const Match& m : d.matcher.ranking().top) order.push_back(m.index);
  // "abc" and "abcd" start the text; "x/abc" and "y/abc" tie on score and length, so the one
  // stored first comes first; "zz/abc" is longer; "ab_c" has a gap.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 2, 4, 0, 5}));
  EXPECT_EQ(d.matcher.ranking().matched, 6u);
  EXPECT_EQ(d.matcher.ranking().item_count, 7u);
}

TEST(PoolRanking, EmptyPatternRanksEverythingByLength) {
  Driver d(2, 3);
  ItemStore& store = *d.matcher.store();
  for (const char* p : {"ccc", "a", "", "bb", "dd"}) push_ascii(store, p, p);
  EXPECT_TRUE(d.settle());  // new items alone start a run
  std::vector<std::uint32_t> order;
  for (const Match& m : d.matcher.ranking().top) {
    order.push_back(m.index);
    EXPECT_EQ(m.score, 0u);
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 3}));
  EXPECT_EQ(d.matcher.ranking().matched, 5u);
}

// A query of many atoms makes every item slow to score; a stop must end the run within a bounded
// stretch of work (items x atoms), not at the end of a whole unit of items.
TEST(PoolRanking, StopEndsALongRunWithinItsCheckInterval) {
  constexpr std::size_t kWorkers = 2;
  constexpr std::size_t kAtoms = 2000;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  Matcher matcher(kWorkers, 50, [] {}, {stop});
  ItemStore& store = *matcher.store();
  for (int i = 0; i < 3000; ++i) {
    const std::string p = "a/aa/aaa/" + std::to_string(i);
    push_ascii(store, p, p);
  }
  std::string query;
  for (std::size_t i = 0; i < kAtoms; ++i) query += "a ";
  matcher.update_pattern(query, false);
  ASSERT_TRUE(matcher.tick(milliseconds(0)).running);
  // Bounded only so that a fault fails the test instead of hanging it.
  for (int i = 0; i < 60000 && MatcherForTests::scored_items(matcher) == 0; ++i) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_GT(MatcherForTests::scored_items(matcher), 0u);
  stop->store(true);
  const std::uint64_t at_stop = MatcherForTests::scored_items(matcher);
  TickResult t;
  do {
    t = matcher.tick(milliseconds(10));
  } while (t.running);
  const std::uint64_t after = MatcherForTests::scored_items(matcher) - at_stop;
  // Each worker looks every 65,536 item-atom pairs: at most one stretch of work beyond its last
  // look and one that it had not yet counted at the stop.
  const std::uint64_t per_look = (std::uint64_t{1} << 16) / (kAtoms + 1) + 1;
  EXPECT_LE(after, kWorkers * 2 * per_look);
  EXPECT_LT(MatcherForTests::scored_items(matcher), store.count()) << "the run went on to the end";
  EXPECT_EQ(matcher.ranking().item_count, 0u) << "a cancelled run's ranking became current";
}

TEST(PoolRanking, NoticeWhenARunEndsAfterThePass) {
  // Enough items that a run outlasts a pass that waits 0 ms at least sometimes; either way the
  // driver checks that every run left running is announced and then collected.
  Driver d(2, 50);
  ItemStore& store = *d.matcher.store();
  for (int i = 0; i < 200000; ++i) {
    const std::string p = "dir" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".txt";
    push_ascii(store, p, p);
  }
  d.matcher.update_pattern("d7f", true);
  EXPECT_TRUE(d.settle(milliseconds(0)));
  std::uint64_t matched = 0;
  EXPECT_EQ(d.matcher.ranking().top, brute_force(store, "d7f", 50, matched));
  EXPECT_EQ(d.matcher.ranking().matched, matched);
  EXPECT_FALSE(d.settle()) << "nothing new: a further pass changes nothing";
}

// Without workers, tick ranks on its caller's thread for about the time it is given, a unit at
// least, and leaves the rest of the run to later ticks: the caller is never held for a whole
// ranking of a costly query. The ranking that comes out of the slices is the one a single run
// gives, and a new query between two slices drops the unfinished run.
TEST(PoolRanking, WithoutWorkersEachTickRanksASlice) {
  SpawnLimit none(0);
  Matcher matcher(4, 50, [] { ADD_FAILURE() << "a notice, where no run can end on its own"; });
  ASSERT_TRUE(matcher.ranks_alone());
  ItemStore& store = *matcher.store();
  for (int i = 0; i < 3000; ++i) {
    const std::string p = "dir" + std::to_string(i % 13) + "/file" + std::to_string(i) + ".txt";
    push_ascii(store, p, p);
  }
  // 400 different atoms that every path matches (pieces of "dir/file.txt" in their order): every
  // item is scored against each of them.
  const std::string skeleton = "dir/file.txt";
  std::set<std::string> atoms;
  for (unsigned bits = 0; bits < (1u << skeleton.size()) && atoms.size() < 400; ++bits) {
    if (std::popcount(bits) < 2 || std::popcount(bits) > 4) continue;
    std::string atom;
    for (std::size_t i = 0; i < skeleton.size(); ++i) {
      if (bits & (1u << i)) atom += skeleton[i];
    }
    atoms.insert(atom);
  }
  std::string costly;
  for (const std::string& a : atoms) costly += a + " ";
  costly += "1";
  auto rank = [&](const std::string& query) {
    matcher.update_pattern(query, false);
    int ticks = 0;
    for (bool running = true; running; ++ticks) {
      running = matcher.tick(milliseconds(0)).running;
      if (ticks > 1000000) {
        ADD_FAILURE() << "the ranking never ended";
        break;
      }
    }
    std::uint64_t matched = 0;
    EXPECT_EQ(matcher.ranking().top, brute_force(store, query, 50, matched)) << query;
    EXPECT_EQ(matcher.ranking().matched, matched) << query;
    EXPECT_EQ(matcher.ranking().item_count, store.count());
    return ticks;
  };
  EXPECT_GT(rank(costly), 2) << "the whole ranking was done in one tick";
  // A new query while a run is half done: the unfinished run is dropped, the new one ranked.
  matcher.update_pattern(costly + " 2", false);
  ASSERT_TRUE(matcher.tick(milliseconds(0)).running);
  rank("d7 f1");
  rank(costly);
}

// Stores a path found below the root "/r" as the walk stores it.
void push_path(ItemStore& store, const std::string& p) {
  const MatcherText t = matcher_text(p);
  if (t.ascii) {
    push_ascii(store, "/r/" + p, t.bytes);
  } else {
    push_units(store, "/r/" + p, t.chars);
  }
}

// Typing ahead (and back) over a store that keeps growing must give exactly the ranking that
// scoring everything again gives: the append hint and the runs over new items are only shortcuts.
TEST(PoolAppendHint, SameResultsAsAFullRerank) {
  std::mt19937 rng(12345);
  const std::vector<std::string> pieces = {
      "src",        "lib", "main", "a", "b", "ab",         "test",          "x.c",      "caf\u00e9",
      "na\u00efve", "doc", "Make", "_", ".", "cafe\u0301", "\u00e9t\u00e9", "\u00e9te", "se\u0301"};
  auto random_path = [&] {
    std::string p;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) {
      if (k) p += "/";
      p += pieces[rng() % pieces.size()];
      if (rng() % 3 == 0) p += pieces[rng() % pieces.size()];
    }
    return p;
  };
  // Few letters, many markers and spaces: short queries that hit every marker often.
  const std::string keys = "abmsiet/._  !!^'$\\\u00e9\u0301";
  // The last rounds run with fewer workers than asked for, the very last with none: the passes
  // then rank by themselves.
  for (int round = 0; round < 9; ++round) {
    SpawnLimit limit(round < 6 ? -1 : 8 - round);
    Driver d(1 + round % 3, 25);
    ItemStore& store = *d.matcher.store();
    for (int i = 0; i < 300; ++i) push_path(store, random_path());
    std::string query;
    for (int step = 0; step < 40; ++step) {
      const std::string previous = query;
      const unsigned action = rng() % 10;
      if (query.size() < 7 && (action < 7 || query.empty())) {
        std::size_t k = rng() % keys.size();
        while ((static_cast<unsigned char>(keys[k]) & 0xC0) == 0x80) --k;  // whole characters only
        const std::size_t len = static_cast<unsigned char>(keys[k]) < 0x80 ? 1 : 2;
        query += keys.substr(k, len);
      } else if (action < 9) {
        query.pop_back();
        while (!query.empty() && (static_cast<unsigned char>(query.back()) & 0xC0) == 0x80)
          query.pop_back();
        if (!query.empty() && static_cast<unsigned char>(query.back()) >= 0xC0) query.pop_back();
      } else {
        query = query.substr(0, query.size() / 2);
        while (!query.empty() && static_cast<unsigned char>(query.back()) >= 0x80) query.pop_back();
      }
      d.matcher.update_pattern(query, query.starts_with(previous));
      if (rng() % 3 == 0) {  // a pass before the ranking is settled, as the engine may make
        d.matcher.tick(milliseconds(0));
        for (int i = 0; i < 20; ++i) push_path(store, random_path());
      }
      d.settle();
      std::uint64_t matched = 0;
      const std::vector<Match> expected = brute_force(store, query, 25, matched);
      ASSERT_EQ(d.matcher.ranking().top, expected)
          << "round " << round << " query '" << query << "'";
      ASSERT_EQ(d.matcher.ranking().matched, matched) << "query '" << query << "'";
      ASSERT_EQ(d.matcher.ranking().item_count, store.count());
    }
  }
}

// A mark typed after a letter composes with it into another character: the query extends the
// previous one byte for byte, but its last character changed, so the previous matches no longer
// bound the new ones.
TEST(PoolAppendHint, AMarkTypedAfterALetterRanksEverythingAgain) {
  Driver d(2);
  ItemStore& store = *d.matcher.store();
  for (const std::string p :
       {"\u00e9te", "\u00e9t\u00e9", "\u00e9te\u0301x", "\u1100x", "\uac00/x"})
    push_path(store, p);
  // Typed key by key, back to nothing, and again.
  std::string previous;
  for (const std::string query :
       {"\u00e9t", "\u00e9te", "\u00e9te\u0301", "", "\u1100", "\u1100\u1161"}) {
    d.matcher.update_pattern(query, query.starts_with(previous));
    previous = query;
    d.settle();
    std::uint64_t matched = 0;
    EXPECT_EQ(d.matcher.ranking().top, brute_force(store, query, 1000, matched)) << query;
    EXPECT_EQ(d.matcher.ranking().matched, matched) << query;
  }
  std::uint64_t matched = 0;
  brute_force(store, "\u00e9te\u0301", 1000, matched);
  EXPECT_EQ(matched, 2u);  // été stored precomposed and decomposed
  brute_force(store, "\u1100\u1161", 1000, matched);
  EXPECT_EQ(matched, 1u);
}

}  // namespace
}  // namespace pathsearch::match
