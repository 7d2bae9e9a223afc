// The scorer and the matcher held to the reference scorer (reference_score.h) over random path
// sets and queries: every score, every position, every match test, the matched count and the best
// `limit` in ranking order must come out exactly as the reference gives them, and no score may
// exceed the pattern's ceiling. The random material leans on
// what the fast paths of the ranking could get wrong: many equal scores and equal lengths (so that
// limits cut ties), texts in which a needle can align in many ways, every atom kind and escape,
// case, diacritics and text that is not ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/text/utf8.h"
#include "path-search/src/lib/match/matcher.h"
#include "path-search/src/lib/match/score.h"
#include "path-search/tests/item_texts.h"
#include "path-search/tests/match_driver.h"
#include "path-search/tests/reference_score.h"

namespace pathsearch::match {
namespace {

std::string utf8(const std::u32string& units) {
  std::string out;
  for (const char32_t c : units) text::append_utf8(out, c);
  return out;
}

bool all_ascii(const std::u32string& units) {
  return std::all_of(units.begin(), units.end(), [](char32_t c) { return c < 0x80; });
}

OwnedText prepare(const std::u32string& units) {
  if (!all_ascii(units)) return prepare_units(units);
  return prepare_ascii(std::string(units.begin(), units.end()));
}

struct RandomMaterial {
  std::mt19937 rng;

  explicit RandomMaterial(unsigned seed) : rng(seed) {}

  std::size_t pick(std::size_t n) { return rng() % n; }

  // The pieces paths are made of: they share letters, so that one needle aligns in several ways
  // and many paths tie.
  static const std::vector<std::u32string>& pieces() {
    static const std::vector<std::u32string> p = {U"src",
                                                  U"Src",
                                                  U"main",
                                                  U"MAIN",
                                                  U"lib",
                                                  U"a",
                                                  U"b",
                                                  U"ab",
                                                  U"ba",
                                                  U"aab",
                                                  U"abab",
                                                  U"x_y",
                                                  U"x-y",
                                                  U"main.rs",
                                                  U"fooBar",
                                                  U"v2",
                                                  U"10",
                                                  U" ",
                                                  U"caf\u00e9",
                                                  U"CAF\u00c9",
                                                  U"na\u00efve",
                                                  U"\u03a3\u039f\u03a6\u039f\u03a3",
                                                  U"\u03c3\u03bf\u03c6\u03bf\u03c2",
                                                  U"\u65e5\u672c",
                                                  U"e",
                                                  U"\u00e9",
                                                  U".",
                                                  U"_",
                                                  U"__init__.py",
                                                  U"\u01c5",
                                                  U"s",
                                                  U"sr",
                                                  U"rcs"};
    return p;
  }

  // A path of one to `segments` segments.
  std::u32string path(std::size_t segments = 4) {
    std::u32string p;
    for (std::size_t k = 0, n = 1 + pick(segments); k < n; ++k) {
      if (k) p += U"/";
      p += pieces()[pick(pieces().size())];
      if (pick(3) == 0) p += pieces()[pick(pieces().size())];
    }
    return p;
  }

  // A text of one to `longest` characters out of a handful, in which a needle aligns in very many
  // ways, runs and gaps tie, and a character stands after every kind of neighbour.
  std::u32string dense(std::size_t longest) {
    static const std::u32string chars = U"aaabbbAB/_.1";
    std::u32string t;
    for (std::size_t k = 0, n = 1 + pick(longest); k < n; ++k) t += chars[pick(chars.size())];
    return t;
  }

  // One atom: any marker or escape, a short core of characters the paths hold (and some they do
  // not), any end marker.
  std::u32string atom() {
    static const std::u32string starts[] = {U"",  U"",  U"",  U"",   U"",   U"",    U"",    U"",
                                            U"!", U"^", U"'", U"!^", U"!'", U"\\!", U"\\^", U"\\'"};
    static const std::u32string ends[] = {U"", U"", U"", U"", U"", U"$", U"\\$"};
    static const std::u32string core =
        U"abrcsmainxy_.-/e\u00e9\u00c9\u03a3\u03c3\u03c2\u65e5"
        U"2 0SAMz";
    std::u32string a = starts[pick(std::size(starts))];
    std::u32string chars;
    if (pick(5) != 0) {  // a piece of a path, cut short or with characters left out
      const std::u32string& piece = pieces()[pick(pieces().size())];
      for (const char32_t c : piece.substr(0, 1 + pick(piece.size()))) {
        if (pick(4) != 0) chars += c;
      }
    }
    for (std::size_t k = 0, n = chars.empty() ? 1 + pick(4) : pick(4) / 3; k < n; ++k) {
      chars += core[pick(core.size())];
    }
    for (const char32_t c : chars) {
      if (c == U' ') a += U'\\';  // white space inside an atom is escaped
      a += c;
    }
    return a + ends[pick(std::size(ends))];
  }

  // A query of one fuzzy atom over the characters of `dense` texts.
  std::string dense_query() { return utf8(dense(5)); }

  std::string query() {
    std::u32string q;
    for (std::size_t k = 0, n = 1 + pick(3) / 2; k < n; ++k) {
      if (k) q += pick(5) == 0 ? U"\u3000" : U" ";
      q += atom();
    }
    return utf8(q);
  }
};

void push(ItemStore& store, const std::u32string& units) {
  const std::string text = utf8(units);
  if (all_ascii(units)) {
    push_ascii(store, "/r/" + text, text);
  } else {
    push_units(store, "/r/" + text, units);
  }
}

// The ranking the reference scorer gives: every item scored, fully sorted.
std::vector<Match> reference_ranking(const ItemStore& store, const std::string& query,
                                     std::size_t limit, std::uint64_t& matched) {
  const Pattern p = parse_pattern(query);
  std::vector<Match> all;
  for (std::uint32_t i = 0; i < store.count(); ++i) {
    const ItemStore::Item item = store.get(i);
    if (auto s = reference::score_item(p, item.text)) all.push_back({*s, item.text.len, i});
  }
  matched = all.size();
  std::sort(all.begin(), all.end(), ranks_before);
  if (all.size() > limit) all.resize(limit);
  return all;
}

// Short paths, long ones whose characters occur many times over, in and across the blocks that
// a text is searched in, and texts of a handful of characters (segments 0).
TEST(MatchDifferential, ScoresAndPositionsAsTheReference) {
  struct Case {
    unsigned seed;
    std::size_t segments, paths, rounds, least_matched;
  };
  for (const Case& c : {Case{2024, 4, 400, 400, 10000}, Case{7, 40, 150, 200, 5000},
                        Case{11, 0, 300, 300, 30000}}) {
    RandomMaterial r(c.seed);
    std::vector<OwnedText> texts;
    std::vector<std::u32string> units;
    for (std::size_t i = 0; i < c.paths; ++i) {
      units.push_back(c.segments == 0 ? r.dense(60) : r.path(c.segments));
      texts.push_back(prepare(units.back()));
    }
    std::size_t matched = 0;
    std::minstd_rand floors(c.seed);  // apart from `r`, whose material stays as it was
    for (std::size_t round = 0; round < c.rounds; ++round) {
      const std::string q = c.segments == 0 ? r.dense_query() : r.query();
      const Pattern p = parse_pattern(q);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const ItemText t = texts[i].view();
        const auto want = reference::score_item(p, t);
        ASSERT_EQ(score_item(p, t), want) << "query '" << q << "' text '" << utf8(units[i]) << "'";
        ASSERT_EQ(matches_item(p, t), want.has_value())
            << "query '" << q << "' text '" << utf8(units[i]) << "'";
        if (want) {
          ASSERT_LE(*want, score_bound(p, t))
              << "query '" << q << "' text '" << utf8(units[i]) << "'";
          ASSERT_LE(score_bound(p, t), max_score(p)) << "query '" << q << "'";
        }
        // With a floor: the score itself whenever it reaches the floor (the tightest floor is the
        // score), nothing when there is no match, and either when it falls short.
        const std::uint32_t at = want.value_or(0);
        for (const std::uint32_t floor : {at, at + 1, at / 2, at > 8 ? at - 8 : 0u,
                                          static_cast<std::uint32_t>(floors() % (max_score(p) + 2))}) {
          const auto got = score_item(p, t, nullptr, floor);
          if (!want) {
            ASSERT_EQ(got, std::nullopt) << "query '" << q << "' floor " << floor;
          } else if (*want >= floor) {
            ASSERT_EQ(got, want) << "query '" << q << "' text '" << utf8(units[i]) << "' floor "
                                 << floor;
          } else if (got) {
            ASSERT_EQ(*got, *want) << "query '" << q << "' floor " << floor;
          }
        }
        std::vector<std::uint32_t> got_at, want_at;
        ASSERT_EQ(match_indices(p, t, got_at), reference::match_indices(p, t, want_at));
        ASSERT_EQ(got_at, want_at) << "query '" << q << "' text '" << utf8(units[i]) << "'";
        matched += want.has_value();
      }
    }
    EXPECT_GT(matched, c.least_matched)
        << "segments " << c.segments << ": the random material hardly ever matches";
  }
}

// Typing, deleting and replacing queries over path sets that keep growing, with limits that cut
// runs of equal scores and lengths, and with one to four workers.
TEST(MatchDifferential, RankingAsTheReference) {
  RandomMaterial r(99);
  const std::size_t limits[] = {0, 1, 2, 3, 7, 50, 100000};
  int cut = 0;  // queries whose matches the limit cut
  for (int round = 0; round < 24; ++round) {
    const std::size_t limit = limits[round % std::size(limits)];
    Driver d(1 + round % 4, limit);
    ItemStore& store = *d.matcher.store();
    // A few large rounds spread over several units of work per worker.
    const int items = round % 8 == 5 ? 30000 : 1 + static_cast<int>(r.pick(600));
    for (int i = 0; i < items; ++i) push(store, r.path());
    // A query typed one character at a time towards `target`, with deletions and replacements.
    std::u32string target, typed;
    for (int step = 0; step < 30; ++step) {
      const std::string previous = utf8(typed);
      const std::size_t action = r.pick(10);
      if (action < 7 && typed.size() < target.size()) {
        typed += target[typed.size()];
      } else if (action < 8 && !typed.empty()) {
        typed.pop_back();
      } else {
        target = text::to_code_points(r.query());
        typed = target.substr(0, r.pick(target.size()));
      }
      const std::string query = utf8(typed);
      d.matcher.update_pattern(query, query.starts_with(previous));
      if (r.pick(3) == 0) {  // items arriving while a run may still be going
        d.matcher.tick(std::chrono::milliseconds(0));
        for (int i = 0, n = static_cast<int>(r.pick(40)); i < n; ++i) push(store, r.path());
      }
      d.settle();
      std::uint64_t matched = 0;
      const std::vector<Match> want = reference_ranking(store, query, limit, matched);
      ASSERT_EQ(d.matcher.ranking().top, want)
          << "round " << round << " limit " << limit << " query '" << query << "'";
      ASSERT_EQ(d.matcher.ranking().matched, matched) << "query '" << query << "'";
      ASSERT_EQ(d.matcher.ranking().item_count, store.count());
      cut += matched > limit && limit > 0;
    }
  }
  EXPECT_GT(cut, 200) << "the random material hardly ever fills the limit";
}

}  // namespace
}  // namespace pathsearch::match
