// The path-search helper under faults: broken standard descriptors, a tree that changes while it
// is walked, link loops and links to devices, few free descriptors, and nesting far past every
// limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/child.h"
#include "common/tests/fault_support.h"
#include "path-search/tests/endless_tree.h"
#include "path-search/tests/helper_fixture.h"

namespace pathsearch_helper::testing {
namespace {

using testing_support::Input;
using testing_support::Launch;
using testing_support::Outcome;
using testing_support::Output;

const std::string kHelper = ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER;

// Reads until "sessionCompleted" for `id` and `query`, checking that every line on the way is a
// notification; false when the output ends first.
bool completes(HelperProcess& helper, const std::string& id, const std::string& query,
               std::vector<Note>& seen) {
  const bool done = read_until_completed(helper, id, query, seen);
  for (const Note& n : seen) EXPECT_TRUE(n.valid) << n.raw.substr(0, 300);
  return done;
}

// Standard output closed, full or without a reader does not end the helper: it reads its input
// to the end and exits with 0. Standard input closed is an immediate end of input.
TEST(HelperFault, BrokenStandardDescriptors) {
  TempTree tree;
  for (int i = 0; i < 300; ++i) tree.add("d" + std::to_string(i % 7) + "/f" + std::to_string(i));
  std::string requests;
  for (int s = 0; s < 20; ++s) {
    requests += start_line("s" + std::to_string(s), {tree.root()});
    requests += update_line("s" + std::to_string(s), "f1");
  }
  struct Case {
    const char* name;
    Input input;
    Output output;
  };
  const Case cases[] = {
      {"stdin closed", Input::Closed, Output::Pipe},
      {"stdin and stdout closed", Input::Closed, Output::Closed},
      {"stdout closed", Input::Text, Output::Closed},
      {"stdout full", Input::Text, Output::DevFull},
      {"stdout without reader", Input::Text, Output::GoneReader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.program = kHelper;
    l.input = c.input;
    l.input_text = requests;
    l.output = c.output;
    // A safety limit for a helper that would not end. Without an output pipe no byte moves
    // while the sessions run, so the limit is wall time: under a thread sanitizer on a loaded
    // machine their twenty starts alone take several seconds.
    l.guard_seconds = 40;
    const Outcome r = testing_support::run(l);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (c.input == Input::Closed && c.output == Output::Pipe) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// Files and folders come and go while sessions walk and rank: every session completes, and every
// line is a whole notification.
TEST(HelperFault, TreeChangesWhileWalked) {
  TempTree tree;
  for (int i = 0; i < 2000; ++i) {
    tree.add("a" + std::to_string(i % 40) + "/b" + std::to_string(i % 9) + "/f" +
             std::to_string(i));
  }
  std::atomic<bool> done{false};
  std::thread churn([&] {
    std::error_code ec;
    for (int round = 0; !done.load(); ++round) {
      const std::string folder = tree.path("churn" + std::to_string(round % 5));
      std::filesystem::create_directories(folder + "/x/y", ec);
      for (int f = 0; f < 20; ++f) std::ofstream(folder + "/x/y/n" + std::to_string(f)) << "z";
      std::filesystem::remove_all(tree.path("churn" + std::to_string((round + 2) % 5)), ec);
      // Folders of the fixed tree disappear and come back too.
      const std::string fixed = tree.path("a" + std::to_string(round % 40));
      std::filesystem::rename(fixed, fixed + ".moved", ec);
      std::filesystem::rename(fixed + ".moved", fixed, ec);
    }
  });
  HelperProcess helper;
  std::vector<Note> seen;
  for (int s = 0; s < 10; ++s) {
    const std::string id = "c" + std::to_string(s);
    helper.send(start_line(id, {tree.root()}));
    helper.send(update_line(id, "f19"));
    EXPECT_TRUE(completes(helper, id, "f19", seen)) << id;
    helper.send(stop_line(id));
  }
  done = true;
  churn.join();
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

// Links that loop and links to devices or a FIFO, also in place of the ignore files: the walk
// ends, reads none of them, and still finds the ordinary files.
TEST(HelperFault, LinkLoopsAndDevices) {
  TempTree tree;
  tree.add_all({".git/info/", "sub/target.txt", "sub/deeper/other.txt"});
  const struct {
    const char* target;
    const char* link;
  } links[] = {
      {".", "loop"},
      {"..", "sub/up"},
      {"self", "self"},
      {"sub/ring2", "sub/ring1"},
      {"sub/ring1", "sub/ring2"},
      {"/dev/null", "null"},
      {"/dev/zero", "zero"},
      {"/dev/zero", ".gitignore"},
      {"/dev/zero", ".ignore"},
      {"/dev/zero", ".git/info/exclude"},
      {"/dev/zero", "sub/.gitignore"},
      {"/dev/urandom", "sub/deeper/.ignore"},
  };
  for (const auto& l : links) {
    std::filesystem::path target = l.target;
    if (target.is_relative() && std::string(l.target).starts_with("sub/")) {
      target = tree.path(l.target);
    }
    std::filesystem::create_symlink(target, tree.path(l.link));
  }
  // A FIFO that no one ever writes: opening it for reading would block.
  ASSERT_EQ(::mkfifo(tree.path("sub/deeper/.gitignore").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0644), 0);

  HelperProcess helper;
  std::vector<Note> seen;
  helper.send(start_line("l", {tree.root(), tree.path("loop")}));
  helper.send(update_line("l", "target"));
  ASSERT_TRUE(completes(helper, "l", "target", seen));
  const std::vector<std::string> found = last_paths(seen, "target");
  EXPECT_NE(std::find(found.begin(), found.end(), "sub/target.txt"), found.end());
  helper.send(update_line("l", "zero"));
  ASSERT_TRUE(completes(helper, "l", "zero", seen));
  const std::vector<std::string> devices = last_paths(seen, "zero");
  EXPECT_NE(std::find(devices.begin(), devices.end(), "zero"), devices.end());
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

// Under a limit of processes (which threads count against) the helper runs with the threads it
// can create and does the work of the others itself: sessions started one after another and at
// once, replaced and stopped, all complete with the right results, and nothing aborts.
TEST(HelperFault, ProcessLimitLeavesFewerThreads) {
  TempTree tree;
  for (int f = 0; f < 120; ++f) {
    tree.add("d" + std::to_string(f % 6) + "/file" + std::to_string(f) + ".txt");
  }
  // The helper runs as a user of its own when the test runs as root: it must read the tree.
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  HelperProcess::Options options;
  options.cpus = 2;
  options.max_processes = 4;  // the main thread and three more, where a session asks for six
  HelperProcess helper(options);
  if (!helper.not_started().empty()) GTEST_SKIP() << helper.not_started();
  std::vector<Note> seen;
  const std::string query = "^d3/file15.txt$";
  auto check_result = [&](const std::string& id) {
    const std::vector<std::string> found = last_paths(seen, query);
    EXPECT_EQ(found, std::vector<std::string>{"d3/file15.txt"}) << id;
  };
  // One at a time.
  for (int i = 0; i < 3; ++i) {
    const std::string id = "one" + std::to_string(i);
    helper.send(start_line(id, {tree.root()}) + update_line(id, query));
    ASSERT_TRUE(completes(helper, id, query, seen)) << id;
    check_result(id);
  }
  // Many at once, some replaced and some stopped on the way.
  std::string burst;
  for (int i = 0; i < 12; ++i) {
    const std::string id = "many" + std::to_string(i);
    burst += start_line(id, {tree.root()}) + update_line(id, "file");
    if (i % 3 == 0) burst += start_line(id, {tree.root()});
    if (i % 4 == 1) burst += stop_line(id);
  }
  helper.send(burst);
  for (int i = 0; i < 12; ++i) {
    if (i % 4 == 1) continue;
    const std::string id = "many" + std::to_string(i);
    seen.clear();
    helper.send(update_line(id, query));
    ASSERT_TRUE(completes(helper, id, query, seen)) << id;
    check_result(id);
  }
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
}

// The final paths of each query for each session, all sessions started at once on `root` and
// walked to their end before the first query.
std::map<std::string, std::vector<std::string>> final_paths(
    const HelperProcess::Options& options, int sessions, const std::string& root,
    const std::vector<std::string>& queries) {
  HelperProcess helper(options);
  KillAfter guard(helper.pid(), 60);
  std::string starts;
  for (int s = 0; s < sessions; ++s) starts += start_line("s" + std::to_string(s), {root});
  helper.send(starts);
  std::set<std::string> walked;
  std::vector<Note> seen;
  while (walked.size() < static_cast<std::size_t>(sessions)) {
    const std::optional<std::string> line = helper.next_line();
    if (!line) break;
    const Note n = parse_note(*line);
    if (n.method == "sessionCompleted" && n.query.empty()) walked.insert(n.session);
  }
  EXPECT_EQ(walked.size(), static_cast<std::size_t>(sessions));
  std::map<std::string, std::vector<std::string>> out;
  for (int s = 0; s < sessions && !guard.fired(); ++s) {
    const std::string id = "s" + std::to_string(s);
    for (const std::string& query : queries) {
      seen.clear();
      helper.send(update_line(id, query));
      if (!completes(helper, id, query, seen)) break;
      out[id + " " + query] = last_paths(seen, query);
    }
  }
  EXPECT_FALSE(guard.fired()) << "the helper hung";
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
  return out;
}

// The helper started with only a few descriptors free, four sessions walking at once, every
// folder with ignore files of its own and one above the root: each session finds exactly what
// one session finds with plenty. A folder or ignore file that the helper's own open folders keep
// from being opened is waited for, not left out.
TEST(HelperFault, FewFreeDescriptors) {
  TempTree tree;
  tree.add(".ignore", "*.up\n");
  tree.add("r/.git/info/exclude", "*.excl\n");
  tree.add("r/.gitignore", "*.log\n!keep.log\nbuild/\n");
  std::vector<std::string> queries;
  for (int a = 0; a < 12; ++a) {
    const std::string dir = "a" + std::to_string(a / 10) + std::to_string(a % 10);
    queries.push_back("^" + dir + "/");  // everything below it: at most 50 paths
    tree.add("r/" + dir + "/.gitignore", "f3*\n");
    tree.add("r/" + dir + "/.ignore", "!f3b\n");
    tree.add("r/" + dir + "/build/out.o");
    for (int s = 0; s < 4; ++s) {
      const std::string sub = "r/" + dir + "/s" + std::to_string(s) + "/";
      tree.add(sub + ".gitignore", "f4\n");
      for (const char* name :
           {"f0", "f1", "f2", "f3", "f3b", "f4", "x.log", "keep.log", "a.excl", "a.up"}) {
        tree.add(sub + name);
      }
    }
  }
  const std::string root = tree.path("r");
  const auto plenty = final_paths({}, 1, root, queries);
  ASSERT_EQ(plenty.size(), queries.size());
  // The rules are in force: each folder shows its kept files only.
  EXPECT_EQ(plenty.at("s0 ^a00/").size(), 30u);
  for (const int free : {1, 2, 4, 8}) {
    SCOPED_TRACE("free descriptors: " + std::to_string(free));
    HelperProcess::Options options;
    options.free_descriptors = free;
    const auto few = final_paths(options, 4, root, queries);
    ASSERT_EQ(few.size(), 4 * queries.size());
    for (const auto& [key, paths] : few) {
      const std::string query = key.substr(key.find(' ') + 1);
      EXPECT_EQ(paths, plenty.at("s0 " + query)) << key;
    }
  }
}

bool updated_with_files(const Note& n, const std::string& id, const std::string& query) {
  if (n.method != "sessionUpdated" || n.session != id || n.query != query) return false;
  const json::Value* files = n.params.find("files");
  return files != nullptr && files->is_array() && !files->as_array().empty();
}

// The "files" of the last "sessionUpdated" for `query` in `seen`, as written.
std::string last_files(const std::vector<Note>& seen, const std::string& query) {
  for (std::size_t i = seen.size(); i-- > 0;) {
    if (seen[i].method != "sessionUpdated" || seen[i].query != query) continue;
    std::string out;
    json::write_compact(out, *seen[i].params.find("files"));
    return out;
  }
  return "";
}

// The small tree of the tests without threads: 120 files whose names hold the alphabet in order.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

void add_alphabet_files(TempTree& tree, const std::string& folder, int count) {
  for (int f = 0; f < count; ++f) {
    tree.add(folder + "/d" + std::to_string(f % 6) + "/" + kAlphabet + "-" + std::to_string(f) +
             ".txt");
  }
}

// A query of `atoms` different atoms that every file of the alphabet tree matches: letters in
// alphabet order, three and more of them. Each atom costs a scoring of every such file.
std::string costly_query(std::size_t atoms) {
  std::string query;
  std::size_t made = 0;
  for (int size = 3; made < atoms; ++size) {
    std::vector<bool> pick(kAlphabet.size(), false);
    std::fill(pick.begin(), pick.begin() + size, true);
    do {
      for (std::size_t i = 0; i < pick.size(); ++i) {
        if (pick[i]) query += kAlphabet[i];
      }
      query += ' ';
    } while (++made < atoms && std::prev_permutation(pick.begin(), pick.end()));
  }
  return query;
}

HelperProcess::Options without_threads() {
  HelperProcess::Options options;
  options.cpus = 2;
  options.max_processes = 1;  // the main thread is all the helper has: no thread can be created
  return options;
}

// With no thread to be had, the helper walks and ranks on its main thread in short turns and goes
// on reading requests between them: while one session has endless work (a walk without end, or
// a ranking that would take minutes), a new session is started, walked and ranked, and "stop"
// followed by the end of input ends the helper at once.
TEST(HelperFault, WithoutThreadsRequestsAreActedOnWhileSessionsWork) {
  TempTree tree;
  const std::string endless = pathsearch::testing::make_endless_tree(tree.path("endless"));
  add_alphabet_files(tree, "many", 10000);
  tree.add_all({"probe/one.txt", "probe/two.txt"});
  // The helper runs as a user of its own when the test runs as root: it must read the tree.
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string root;
    std::string query;
    bool wait_for_walk;  // send the query once the walk has ended
  };
  const Case cases[] = {
      {"a walk without end", endless, "x", false},
      {"a ranking of minutes", tree.path("many"), costly_query(100000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperProcess helper(without_threads());
    if (!helper.not_started().empty()) GTEST_SKIP() << helper.not_started();
    KillAfter guard(helper.pid(), 60);
    std::vector<Note> seen;
    helper.send(start_line("work", {c.root}));
    if (c.wait_for_walk) {
      ASSERT_TRUE(read_until_completed(helper, "work", "", seen));
    }
    helper.send(update_line("work", c.query));
    helper.send(start_line("probe", {tree.path("probe")}) + update_line("probe", "two"));
    ASSERT_TRUE(completes(helper, "probe", "two", seen));
    EXPECT_EQ(last_paths(seen, "two"), std::vector<std::string>{"two.txt"});
    helper.send(stop_line("work"));
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderr_text(), "");
    EXPECT_FALSE(guard.fired()) << "the helper did not act on its requests";
  }
}

// Without threads the helper gives the answers it gives with them, for a query of 20,000 atoms
// too, and a session that never ends its walk is still served meanwhile.
TEST(HelperFault, WithoutThreadsTheAnswersAreTheSame) {
  TempTree tree;
  const std::string endless = pathsearch::testing::make_endless_tree(tree.path("endless"));
  add_alphabet_files(tree, "small", 120);
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  // Each with fewer matches than a notification carries, so that ties cut off at the limit
  // (whose order follows the walk's) cannot make two right answers differ.
  const std::string queries[] = {
      "d3 " + kAlphabet,
      "^d3/" + kAlphabet + "-15.txt$",
      "!d1 !d2 !d4 !d5 !d0 1",
      costly_query(20000) + "d3",
  };
  if (const std::string why = HelperProcess(without_threads()).not_started(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  auto answers = [&](const HelperProcess::Options& options) {
    HelperProcess helper(options);
    KillAfter guard(helper.pid(), 120);
    std::vector<Note> seen;
    helper.send(start_line("endless", {endless}) + update_line("endless", "x"));
    EXPECT_TRUE(read_until(helper, seen,
                           [](const Note& n) { return updated_with_files(n, "endless", "x"); }));
    std::vector<std::string> out;
    helper.send(start_line("small", {tree.path("small")}));
    EXPECT_TRUE(completes(helper, "small", "", seen));
    for (const std::string& query : queries) {
      // Each query once the one before is done: its last ranking comes before its completion.
      helper.send(update_line("small", query));
      EXPECT_TRUE(completes(helper, "small", query, seen)) << query.substr(0, 40);
      out.push_back(last_files(seen, query));
    }
    helper.send(update_line("endless", "x3"));
    EXPECT_TRUE(read_until(helper, seen, [](const Note& n) {
      return updated_with_files(n, "endless", "x3");
    })) << "the endless session was left behind";
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderr_text(), "");
    EXPECT_FALSE(guard.fired());
    return out;
  };
  HelperProcess::Options with_threads;
  with_threads.cpus = 2;
  const std::vector<std::string> expected = answers(with_threads);
  const std::vector<std::string> got = answers(without_threads());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NE(expected[i], "[]") << queries[i].substr(0, 40);
    EXPECT_EQ(got[i], expected[i]) << queries[i].substr(0, 40);
  }
}

// Whether the helper's standard output, which nobody reads, fills up and then takes no more bytes
// for half a second. False when that has not happened after a guard time.
bool output_stalls(const HelperProcess& helper) {
  std::size_t seen = 0;
  int still = 0;
  for (int i = 0; i < 6000 && still < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t now = helper.unread_output();
    still = now == seen && now >= 32768 ? still + 1 : 0;
    seen = now;
  }
  return still >= 50;
}

// Without threads, a reader that stops reading holds none of the helper's work: with standard
// output full and a line of a session still to go, requests are read and acted on ("stop", a line
// that ends the helper) and the end of input ends the helper, as with threads. Lines that do not
// fit in the output at all (50 paths of 3,000 bytes) and lines of the usual size, from many
// sessions, alike.
TEST(HelperFault, WithoutThreadsAStalledReaderHoldsNothing) {
  TempTree tree;
  std::string deep = "long";
  for (int level = 0; level < 12; ++level) deep += "/" + std::string(240, 'a' + level);
  for (int f = 0; f < 60; ++f) tree.add(deep + "/" + std::string(200, 'f') + std::to_string(f));
  add_alphabet_files(tree, "usual", 120);
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  struct Case {
    const char* name;
    const char* folder;
    int sessions;
    bool stop_then_bad_line;  // else: the end of input
  };
  const Case cases[] = {
      {"long lines, end of input", "long", 2, false},
      {"usual lines, end of input", "usual", 40, false},
      {"long lines, stop and a bad line", "long", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperProcess helper(without_threads());
    if (!helper.not_started().empty()) GTEST_SKIP() << helper.not_started();
    std::string requests;
    for (int s = 0; s < c.sessions; ++s) {
      const std::string id = "s" + std::to_string(s);
      requests += start_line(id, {tree.path(c.folder)}) + update_line(id, "f");
    }
    helper.send(requests);
    // Nobody reads: the output fills up (half its room at least, as lines leave parts of pages
    // unused), and then takes no more for a while.
    ASSERT_TRUE(output_stalls(helper)) << helper.unread_output();
    if (c.stop_then_bad_line) {
      std::string stops;
      for (int s = 0; s < c.sessions; ++s) stops += stop_line("s" + std::to_string(s));
      helper.send(stops + "stop everything\n");
      EXPECT_EQ(helper.exit_without_reading(10), 1) << "the requests were not acted on";
      helper.finish();
      EXPECT_TRUE(helper.stderr_text().starts_with(
          "Error: failed to decode request: stop everything\n\nCaused by:\n"))
          << helper.stderr_text();
    } else {
      EXPECT_EQ(helper.exit_without_reading(10), 0) << "the end of input was not acted on";
    }
  }
}

// Runs the helper without threads to the end of `requests`, which it reads from a file in `tree`:
// its requests are all there to be read at once, as from a host that never stops sending. Returns
// its notifications, having checked that it ended well; nothing when it cannot be started without
// threads (`why` tells why).
std::optional<std::vector<Note>> run_on_file(const TempTree& tree, const std::string& requests,
                                             std::string& why) {
  HelperProcess::Options options = without_threads();
  options.stdin_file = tree.add("input.jsonl", requests);
  EXPECT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  HelperProcess helper(options);
  why = helper.not_started();
  if (!why.empty()) return std::nullopt;
  KillAfter guard(helper.pid(), 120);
  std::vector<Note> seen;
  while (std::optional<std::string> line = helper.next_line()) {
    seen.push_back(parse_note(std::move(*line)));
  }
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_EQ(helper.stderr_text(), "");
  EXPECT_FALSE(guard.fired());
  return seen;
}

// Without threads, sessions keep working while requests keep coming: standard input is a file,
// whose lines are all there to be read at once, and none of the sessions' work is left for the
// end of input. Each session walks and ranks for its query before the helper has read the
// hundred thousand requests that follow.
TEST(HelperFault, WithoutThreadsSessionsWorkWhileRequestsKeepComing) {
  TempTree tree;
  add_alphabet_files(tree, "small", 120);
  constexpr int kSessions = 10;
  std::string requests;
  for (int s = 0; s < kSessions; ++s) {
    const std::string id = "s" + std::to_string(s);
    requests += start_line(id, {tree.path("small")}) + update_line(id, "^d3/" + kAlphabet + "-15");
  }
  for (int i = 0; i < 100000; ++i) requests += update_line("typing", "q" + std::to_string(i % 10));
  std::string why;
  const std::optional<std::vector<Note>> seen = run_on_file(tree, requests, why);
  if (!seen) GTEST_SKIP() << why;
  for (int s = 0; s < kSessions; ++s) {
    const std::string id = "s" + std::to_string(s);
    std::vector<Note> own;
    for (const Note& n : *seen) {
      if (n.session == id) own.push_back(n);
    }
    const std::string query = "^d3/" + kAlphabet + "-15";
    EXPECT_EQ(last_paths(own, query), std::vector<std::string>{"d3/" + kAlphabet + "-15.txt"})
        << id << " was not ranked before the end of input";
  }
}

// Without threads, the long work of one session is cut into short turns, which other sessions'
// turns come between: a session that parses a query of 16 MiB (and then a short one) gets far more
// turns than another session needs to walk, rank and answer, so the other answers first. Done
// in one turn, the parse let the long session answer its short query first. Standard input is a
// file, whose requests are all there at once: turns come between them at the helper's own pace,
// whatever the machine's.
TEST(HelperFault, WithoutThreadsALongQueryIsParsedInTurns) {
  TempTree tree;
  add_alphabet_files(tree, "small", 12);
  tree.add_all({"probe/one.txt", "probe/two.txt"});
  std::string requests = start_line("long", {tree.path("small")}) +
                         update_line("long", std::string(16 << 20, 'w')) +
                         update_line("long", "x") + start_line("probe", {tree.path("probe")}) +
                         update_line("probe", "two");
  for (int i = 0; i < 30000; ++i) requests += update_line("typing", "q" + std::to_string(i % 10));
  std::string why;
  const std::optional<std::vector<Note>> seen = run_on_file(tree, requests, why);
  if (!seen) GTEST_SKIP() << why;
  std::optional<std::size_t> probe_answered;
  std::optional<std::size_t> long_answered;
  for (std::size_t i = 0; i < seen->size(); ++i) {
    const Note& n = (*seen)[i];
    if (n.method != "sessionUpdated") continue;
    if (!probe_answered && n.session == "probe" && n.query == "two" &&
        std::vector<std::string>{"two.txt"} == last_paths({n}, "two")) {
      probe_answered = i;
    }
    if (!long_answered && n.session == "long" && n.query == "x") long_answered = i;
  }
  ASSERT_TRUE(probe_answered.has_value()) << "the probe was never answered";
  if (long_answered) {
    EXPECT_GT(*long_answered, *probe_answered) << "the long query was parsed in one turn";
  }
}

// A request nested 10,000 levels deep is a decode error, not a stack overflow.
TEST(HelperFault, DeepRequest) {
  for (std::size_t depth : {10000u, 1000000u}) {
    SCOPED_TRACE(depth);
    // A member the decoder does not know is skipped, its nesting counted all the same.
    const std::string line = R"({"method":"stop","params":{"sessionId":"n","extra":)" +
                             fault_testing::nested_arrays(depth) + "}}";
    Launch l;
    l.program = kHelper;
    l.input_text = line + "\n";
    const Outcome r = testing_support::run(l);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: failed to decode request: " + line.substr(0, 100)))
        << r.err.substr(0, 200);
    EXPECT_NE(r.err.find("\n\nCaused by:\n    recursion limit exceeded"), std::string::npos)
        << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
  }
}

// A tree `depth` folders deep, far past the path length limit, is walked as far as it can be, and
// the session completes.
void walk_deep_tree(int depth) {
  TempTree tree;
  fault_testing::DeepChain chain(tree.root(), "d", depth, "leaf.txt");
  ASSERT_EQ(chain.depth(), depth);
  tree.add("top.txt");
  HelperProcess helper;
  std::vector<Note> seen;
  helper.send(start_line("deep", {tree.root()}));
  helper.send(update_line("deep", "d/d/d/d/d"));
  ASSERT_TRUE(completes(helper, "deep", "d/d/d/d/d", seen));
  EXPECT_FALSE(last_paths(seen, "d/d/d/d/d").empty());
  helper.send(update_line("deep", "top"));
  ASSERT_TRUE(completes(helper, "deep", "top", seen));
  EXPECT_EQ(last_paths(seen, "top"), std::vector<std::string>{"top.txt"});
  EXPECT_EQ(helper.finish(), 0);
}

// Past the path length limit each folder is reached through a descriptor chain, so the walk's
// cost grows with the square of the depth: 3,000 levels in the default run, 10,000 when slow.
TEST(HelperFault, DeepTree) {
  walk_deep_tree(3000);
}
TEST(HelperFaultSlow, DISABLED_TenThousandLevelTree) {
  walk_deep_tree(10000);
}

}  // namespace
}  // namespace pathsearch_helper::testing
