#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

TEST(HelperSession, UpdateLineShape) {
  TempTree tree;
  tree.add_all({"src/", "src/main.cpp", "docs/readme.md", "b.txt"});
  HelperProcess helper;
  helper.send(start_line("s1", {tree.root()}));
  std::vector<Note> seen;
  std::optional<Note> update = final_update(helper, "s1", "readme", seen);
  ASSERT_TRUE(update) << "no sessionUpdated for the query";
  const std::string prefix =
      R"({"method":"sessionUpdated","params":{"sessionId":"s1","query":"readme","files":[{"score":)";
  EXPECT_EQ(update->raw.substr(0, prefix.size()), prefix);
  // The members of a match, in their order.
  std::size_t at = 0;
  for (const char* member : {R"(,"path":"docs/readme.md")", R"(,"match_type":"file")",
                             R"(,"root":)", R"(,"indices":[)"}) {
    std::size_t found = update->raw.find(member, at);
    ASSERT_NE(found, std::string::npos) << member << " in " << update->raw;
    at = found;
  }
  EXPECT_EQ(update->raw.substr(update->raw.size() - 3), "]}}");
  const json::Array& files = update->params.find("files")->as_array();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].find("root")->as_string(), tree.root());
  std::vector<std::uint64_t> indices;
  for (const json::Value& i : files[0].find("indices")->as_array()) {
    std::uint64_t v = 0;
    ASSERT_TRUE(i.get_u64(v));
    indices.push_back(v);
  }
  EXPECT_EQ(indices.size(), 6u);
  EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
  EXPECT_LT(indices.back(), std::string("docs/readme.md").size());
  for (const Note& n : seen) EXPECT_TRUE(n.valid) << n.raw;
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

// A query of white space has no atoms: every stored path matches with score 0, so the line lists
// them all, directories first, then by relative path.
TEST(HelperSession, RootsReachTheEngineAsWritten) {
  TempTree tree;
  tree.add_all({"fix/a/x.txt", "fix/b.txt"});
  const std::string R = tree.path("fix");
  const std::string A = tree.path("fix/a");
  struct Case {
    std::vector<std::string> roots;
    std::vector<Entry> expected;  // in output order; equal (type, path) may come in any order
  };
  const Case cases[] = {
      {{R},
       {{R, "", "directory"}, {R, "a", "directory"}, {R, "a/x.txt", "file"}, {R, "b.txt", "file"}}},
      // Nested roots: the folder below both is walked twice, its paths relative to the deeper root.
      {{R, A},
       {{R, "", "directory"},
        {A, "", "directory"},
        {A, "", "directory"},
        {R, "b.txt", "file"},
        {A, "x.txt", "file"},
        {A, "x.txt", "file"}}},
      // The same root twice stores everything twice.
      {{R, R},
       {{R, "", "directory"},
        {R, "", "directory"},
        {R, "a", "directory"},
        {R, "a", "directory"},
        {R, "a/x.txt", "file"},
        {R, "a/x.txt", "file"},
        {R, "b.txt", "file"},
        {R, "b.txt", "file"}}},
      // A relative root keeps its spelling, and paths stay relative to it.
      {{"./fix"},
       {{"./fix", "", "directory"},
        {"./fix", "a", "directory"},
        {"./fix", "a/x.txt", "file"},
        {"./fix", "b.txt", "file"}}},
      // A missing root stores nothing, and the session still completes.
      {{tree.path("missing")}, {}},
      // A root holding a NUL byte names nothing: not the folder before the NUL, nor a path below
      // it, and it takes nothing from the roots beside it.
      {{R + std::string(1, '\0') + "x"}, {}},
      {{R + std::string(1, '\0')}, {}},
      {{A + std::string(1, '\0') + "/..", A}, {{A, "", "directory"}, {A, "x.txt", "file"}}},
  };
  for (const Case& c : cases) {
    HelperProcess::Options options;
    options.cwd = tree.root();
    HelperProcess helper(options);
    helper.send(start_line("s", c.roots));
    std::vector<Note> seen;
    std::optional<Note> update = final_update(helper, "s", " ", seen);
    ASSERT_TRUE(update) << c.roots[0];
    std::vector<Entry> got = entries_of(*update);
    ASSERT_EQ(got.size(), c.expected.size()) << update->raw;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Same order of (path, type); roots compared as a multiset below.
      EXPECT_EQ(std::get<1>(got[i]), std::get<1>(c.expected[i])) << update->raw;
      EXPECT_EQ(std::get<2>(got[i]), std::get<2>(c.expected[i])) << update->raw;
    }
    std::multiset<Entry> got_set(got.begin(), got.end());
    std::multiset<Entry> want_set(c.expected.begin(), c.expected.end());
    EXPECT_EQ(got_set, want_set) << update->raw;
    for (const json::Value& f : files_of(*update)) {
      const json::Value* score = f.find("score");
      const json::Value* indices = f.find("indices");
      std::uint64_t value = 1;
      EXPECT_TRUE(score != nullptr && score->get_u64(value) && value == 0) << update->raw;
      EXPECT_TRUE(indices != nullptr && indices->is_array() && indices->as_array().empty())
          << update->raw;
    }
    EXPECT_EQ(helper.finish(), 0);
  }
}

// "stop" ends a session: later updates for its identifier are ignored; a new "start" with the
// identifier of a running session replaces it, and the new session's lines carry its own roots.
TEST(HelperSession, StopAndReplace) {
  TempTree tree;
  tree.add_all({"one/alpha.txt", "two/alpha.md"});
  HelperProcess helper;
  std::vector<Note> seen;
  helper.send(start_line("gone", {tree.path("one")}));
  helper.send(stop_line("gone"));
  helper.send(update_line("gone", "alpha"));
  helper.send(stop_line("never-started"));
  helper.send(update_line("never-started", "alpha"));
  helper.send(start_line("s", {tree.path("one")}));
  helper.send(update_line("s", "alpha"));
  helper.send(start_line("s", {tree.path("two")}));
  // The replaced session may still complete "alpha"; the new one is asked something else.
  std::optional<Note> update = final_update(helper, "s", "lpha", seen);
  ASSERT_TRUE(update);
  EXPECT_EQ(entries_of(*update), (std::vector<Entry>{{tree.path("two"), "alpha.md", "file"}}));
  for (const Note& n : seen) {
    ASSERT_TRUE(n.valid) << n.raw;
    EXPECT_NE(n.session, "never-started");
    // The stopped session never got the query, and the replaced one never saw the new query.
    EXPECT_FALSE(n.session == "gone" && n.query == "alpha") << n.raw;
    if (n.query == "lpha" && n.method == "sessionUpdated") {
      EXPECT_EQ(n.raw.find(tree.path("one")), std::string::npos) << n.raw;
    }
  }
  EXPECT_EQ(helper.finish(), 0);
}

// Many sessions at once, each line far longer than the writer's buffer: every line is whole,
// valid JSON and holds only its own session's paths.
TEST(HelperSessionConcurrency, LongLinesOfManySessionsStayWhole) {
  TempTree tree;
  const std::string long_name(180, 'n');
  constexpr int kSessions = 12;
  for (int s = 0; s < kSessions; ++s) {
    for (int f = 0; f < 60; ++f) {
      tree.add("s" + std::to_string(s) + "/" + long_name + "/" + long_name + std::to_string(f));
    }
  }
  HelperProcess helper;
  for (int s = 0; s < kSessions; ++s) {
    std::string id = "id" + std::to_string(s);
    helper.send(start_line(id, {tree.path("s" + std::to_string(s))}));
    helper.send(update_line(id, "nnn"));
  }
  // A session is done at its first completion for the query after an update for it.
  std::set<std::string> updated, done;
  std::size_t long_lines = 0;
  while (done.size() < kSessions) {
    std::optional<std::string> line = helper.next_line();
    ASSERT_TRUE(line) << "output ended early";
    Note n = parse_note(*line);
    ASSERT_TRUE(n.valid) << *line;
    if (n.query != "nnn") continue;
    if (n.method == "sessionCompleted" && updated.count(n.session)) done.insert(n.session);
    if (n.method != "sessionUpdated") continue;
    updated.insert(n.session);
    const std::string own_root = tree.path("s" + n.session.substr(2));
    for (const Entry& e : entries_of(n)) EXPECT_EQ(std::get<0>(e), own_root);
    if (line->size() > 8192) ++long_lines;
  }
  EXPECT_GE(long_lines, static_cast<std::size_t>(kSessions));
  EXPECT_EQ(helper.finish(), 0);
}

// A hundred sessions with rapid updates, stops and replacements: every line stays whole and
// valid, and the helper ends with status 0 at the end of its input.
TEST(HelperSessionConcurrency, HundredSessionsWithRapidChanges) {
  TempTree tree;
  for (int d = 0; d < 20; ++d) {
    for (int f = 0; f < 40; ++f) {
      tree.add("d" + std::to_string(d) + "/file" + std::to_string(f) + ".txt");
    }
  }
  HelperProcess helper;
  const char* queries[] = {"f", "fi", "fil", "d1/", "d1/f3", "!d2 txt", "zz", ""};
  std::string input;
  for (int i = 0; i < 100; ++i) {
    std::string id = "s" + std::to_string(i);
    input += start_line(id, {tree.root(), tree.path("d" + std::to_string(i % 20))});
    for (const char* q : queries) input += update_line(id, q);
    if (i % 3 == 0) input += stop_line(id);
    if (i % 5 == 0) input += start_line(id, {tree.root()}) + update_line(id, "file1");
  }
  input += start_line("last", {tree.root()}) + update_line("last", "d19/file39");
  helper.send(input);
  std::vector<Note> seen;
  ASSERT_TRUE(read_until_completed(helper, "last", "d19/file39", seen));
  helper.close_stdin();
  while (std::optional<std::string> line = helper.next_line()) seen.push_back(parse_note(*line));
  for (const Note& n : seen) {
    ASSERT_TRUE(n.valid) << n.raw;
    EXPECT_FALSE(n.method == "sessionUpdated" && n.query.empty()) << n.raw;
  }
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

// Whether `condition` holds once the helper has settled. The condition is only looked at while the
// helper is idle, before and after the look: while it still works (threads are being created, or
// are ending) a count can pass through the right value on its way to a wrong one. It fails once
// the helper has stayed idle for twenty looks in a row (longer than any of its timers sleeps)
// with the condition false: an idle helper will not make it hold later, so a fault fails the test
// as soon as the right result would have come, rather than at the guard.
template <class Condition>
bool holds_once_settled(const HelperProcess& helper, Condition&& condition) {
  int idle_looks = 0;
  bool held = false;
  eventually([&] {
    if (!helper.idle()) {
      idle_looks = 0;
      return false;
    }
    held = condition() && helper.idle();
    return held || ++idle_looks >= 20;
  });
  return held;
}

// A host that stops reading: sessions stopped or replaced meanwhile let go of their threads (and
// with them their item stores) although a line stays blocked on the full pipe, so the helper's
// threads stay bounded by its live sessions. Once reading resumes, the output is what the protocol
// allows: whole lines, at most one line for a session stopped before it could write, and the
// right results for the live ones.
TEST(HelperSessionConcurrency, StalledReaderHoldsOnlyLiveSessions) {
  TempTree tree;
  for (int f = 0; f < 200; ++f) {
    tree.add("d" + std::to_string(f % 10) + "/file" + std::to_string(f) + ".txt");
  }
  // Lines longer than the pipe holds.
  TempTree long_names;
  for (int f = 0; f < 60; ++f) long_names.add(std::string(150, 'x') + std::to_string(f));
  constexpr int kCpus = 2;
  constexpr std::size_t kSessionThreads = 1 + kCpus;  // the matcher thread and its workers
  HelperProcess::Options options;
  options.cpus = kCpus;
  options.stdout_pipe_size = 4096;
  HelperProcess helper(options);
  // The main thread, and one that a sanitizer may start with the first other thread.
  const std::size_t base = helper.thread_count() + 1;

  // Fill the pipe, so that the next line blocks in the middle of its write.
  helper.send(start_line("filler", {long_names.root()}));
  int round = 0;
  ASSERT_TRUE(eventually([&] {
    helper.send(update_line("filler", ++round % 2 ? "xx" : "x"));
    return helper.blocked_writing_output();
  }));

  // Sessions that walk and then wait to write: once no walk thread is left, each holds its
  // matcher thread and workers.
  constexpr int kWaiting = 10;
  for (int i = 0; i < kWaiting; ++i) {
    helper.send(start_line("s" + std::to_string(i), {tree.root()}));
    helper.send(update_line("s" + std::to_string(i), "file1"));
  }
  const std::size_t all_waiting = base + (1 + kWaiting) * kSessionThreads;
  ASSERT_TRUE(holds_once_settled(helper,
                                 [&] {
                                   const std::size_t n = helper.thread_count();
                                   return n == all_waiting || n + 1 == all_waiting;
                                 }))
      << helper.thread_count() << " threads, not " << all_waiting;

  // Half of them stopped, half replaced, and more sessions started and stopped at once.
  std::set<std::string> live = {"filler"};
  std::set<std::string> stopped;
  for (int i = 0; i < kWaiting; ++i) {
    const std::string id = "s" + std::to_string(i);
    if (i % 2 == 0) {
      helper.send(stop_line(id));
      stopped.insert(id);
    } else {
      helper.send(start_line(id, {tree.root()}));
      live.insert(id);
    }
  }
  for (int i = 0; i < 40; ++i) {
    const std::string id = "c" + std::to_string(i);
    helper.send(start_line(id, {tree.root()}) + update_line(id, "file") + stop_line(id));
    stopped.insert(id);
  }
  // The live sessions, and at most one more whose line is the one blocked in its write.
  const std::size_t bound = base + (live.size() + 1) * kSessionThreads;
  EXPECT_TRUE(holds_once_settled(helper, [&] { return helper.thread_count() <= bound; }))
      << helper.thread_count() << " threads, more than " << bound;

  // Reading resumes: every live session answers a new query, with exactly its one match.
  const std::string query = "^d3/file13.txt$";
  for (const std::string& id : live) helper.send(update_line(id, query));
  // A session has answered once a completion for the query follows an update for it (a completion
  // can come first, from a pass made for the query before).
  std::vector<Note> seen;
  std::set<std::string> updated, answered;
  while (answered.size() < live.size()) {
    std::optional<std::string> line = helper.next_line();
    ASSERT_TRUE(line) << "the output ended before every live session answered";
    seen.push_back(parse_note(*line));
    const Note& n = seen.back();
    if (n.query != query) continue;
    if (n.method == "sessionUpdated") updated.insert(n.session);
    if (n.method == "sessionCompleted" && updated.count(n.session)) answered.insert(n.session);
  }
  helper.close_stdin();
  while (std::optional<std::string> line = helper.next_line()) seen.push_back(parse_note(*line));
  std::map<std::string, int> lines_of;
  std::map<std::string, const Note*> last_update;
  for (const Note& n : seen) {
    ASSERT_TRUE(n.valid) << n.raw.substr(0, 300);
    ++lines_of[n.session];
    if (n.method == "sessionUpdated" && n.query == query) last_update[n.session] = &n;
  }
  for (const std::string& id : stopped) EXPECT_LE(lines_of[id], 1) << id;
  for (const std::string& id : live) {
    ASSERT_TRUE(last_update.count(id)) << id;
    const std::string root = id == "filler" ? long_names.root() : tree.root();
    const std::vector<Entry> expected =
        id == "filler" ? std::vector<Entry>{} : std::vector<Entry>{{root, "d3/file13.txt", "file"}};
    EXPECT_EQ(entries_of(*last_update[id]), expected) << id;
  }
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

// The end of input while sessions are walking ends the helper with status 0; what it wrote up to
// then is whole lines.
TEST(HelperSessionConcurrency, EndOfInputWhileWalking) {
  HelperProcess helper;
  for (int s = 0; s < 8; ++s) {
    std::string id = "w" + std::to_string(s);
    helper.send(start_line(id, {"/usr"}));
    helper.send(update_line(id, "lib"));
  }
  helper.close_stdin();
  while (std::optional<std::string> line = helper.next_line()) {
    EXPECT_TRUE(parse_note(*line).valid) << *line;
  }
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

}  // namespace
}  // namespace pathsearch_helper::testing
