// Load run of the path-search helper: a hundred sessions with rapid changes over a large tree,
// ended while they still walk.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

// A hundred sessions over a tree of 20,000 entries, each with rapid query updates, a third of
// them stopped and a fifth replaced: every line is a whole notification of its session's latest
// or an earlier query, and the helper ends with status 0 when its input ends while new sessions
// are still walking.
TEST(HelperSessionSoak, HundredSessionsOverALargeTree) {
#if defined(__SANITIZE_THREAD__)
  constexpr int kFolders = 40;  // the race detector makes each step many times slower
#else
  constexpr int kFolders = 200;
#endif
  TempTree tree;
  for (int d = 0; d < kFolders; ++d) {
    for (int f = 0; f < 99; ++f) {
      tree.add("p" + std::to_string(d / 10) + "/d" + std::to_string(d) + "/f" + std::to_string(f) +
               ".src");
    }
  }
  const char* queries[] = {"f", "d1", "d1/f", "p1 src", "!d2 f9", "zzz", "d19/f98", ""};
  std::string input;
  std::set<std::string> live;
  for (int i = 0; i < 100; ++i) {
    const std::string id = "s" + std::to_string(i);
    input += start_line(id, {tree.root(), tree.path("p" + std::to_string(i % (kFolders / 10)))});
    for (const char* q : queries) input += update_line(id, q);
    live.insert(id);
    if (i % 3 == 0) {
      input += stop_line(id);
      live.erase(id);
    }
    if (i % 5 == 0) {
      input += start_line(id, {tree.root()}) + update_line(id, "f7");
      live.insert(id);
    }
  }
  input += start_line("last", {tree.root()}) + update_line("last", "d1/f1.src");
  HelperProcess helper;
  helper.send(input);
  std::vector<Note> seen;
  ASSERT_TRUE(read_until_completed(helper, "last", "d1/f1.src", seen));
  std::size_t updates = 0;
  for (const Note& n : seen) {
    ASSERT_TRUE(well_formed(n)) << n.raw.substr(0, 300);
    if (n.method == "sessionUpdated") ++updates;
    EXPECT_TRUE(n.session == "last" || n.session.starts_with("s")) << n.raw.substr(0, 300);
  }
  EXPECT_GT(updates, 0u);

  // New walks over the tree, then the end of input at once.
  std::string more;
  for (int i = 0; i < 20; ++i) {
    more += start_line("late" + std::to_string(i), {tree.root(), "/usr"});
    more += update_line("late" + std::to_string(i), "lib");
  }
  helper.send(more);
  // The output is read on while the helper ends, so no writer is left blocked on a full pipe.
  std::vector<std::string> tail;
  std::thread reader([&] {
    while (std::optional<std::string> line = helper.next_line()) tail.push_back(std::move(*line));
  });
  // A safety limit, not a timing (generous for sanitizer builds, where each of the 20 new
  // sessions above must still start its threads before the end of input is read): a helper that
  // does not end is killed and reported as -1.
  EXPECT_EQ(helper.exit_without_reading(60), 0);
  reader.join();
  for (const std::string& line : tail)
    EXPECT_TRUE(well_formed(parse_note(line))) << line.substr(0, 300);
}

}  // namespace
}  // namespace pathsearch_helper::testing
