// The path-search helper under faults: broken standard descriptors, a tree that changes while it
// is walked, link loops and links to devices, and nesting far past every limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/fault_support.h"
#include "path-search/tests/endless_tree.h"
#include "path-search/tests/helper_fixture.h"
#include "path-search/tests/sanitizers.h"

namespace pathsearch_helper::testing {
namespace {

using fault_testing::Input;
using fault_testing::Launch;
using fault_testing::Outcome;
using fault_testing::Output;

const std::string kHelper = ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER;

// Reads until "sessionCompleted" for `id` and `query`, checking that every line on the way is a
// notification; false when the output ends first.
bool completes(HelperProcess& helper, const std::string& id, const std::string& query,
               std::vector<Note>& seen) {
  const bool done = read_until_completed(helper, id, query, seen);
  for (const Note& n : seen) EXPECT_TRUE(n.valid) << n.raw.substr(0, 300);
  return done;
}

// Paths of the last "sessionUpdated" for `query` in `seen`.
std::vector<std::string> last_paths(const std::vector<Note>& seen, const std::string& query) {
  for (std::size_t i = seen.size(); i-- > 0;) {
    if (seen[i].method != "sessionUpdated" || seen[i].query != query) continue;
    std::vector<std::string> paths;
    for (const json::Value& f : seen[i].params.find("files")->as_array()) {
      paths.push_back(f.find("path")->as_string());
    }
    return paths;
  }
  return {};
}

// Standard output closed, full or without a reader does not end the helper: it reads its input
// to the end and exits with 0. Standard input closed is an immediate end of input.
TEST(HelperFault, BrokenStandardDescriptors) {
  TempTree tree;
  for (int i = 0; i < 300; ++i) tree.add({"d" + std::to_string(i % 7) + "/f" + std::to_string(i)});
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
    l.guard_seconds = 10;  // a safety limit for a helper that would not end
    const Outcome r = fault_testing::run(l);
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
    tree.add(
        {"a" + std::to_string(i % 40) + "/b" + std::to_string(i % 9) + "/f" + std::to_string(i)});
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
  tree.add({".git/info/", "sub/target.txt", "sub/deeper/other.txt"});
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
    tree.add({"d" + std::to_string(f % 6) + "/file" + std::to_string(f) + ".txt"});
  }
  // The helper runs as a user of its own when the test runs as root: it must read the tree.
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  HelperProcess::Options options;
  options.cpus = 2;
  options.max_processes = 4;  // the main thread and three more, where a session asks for six
  HelperProcess helper(options);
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

// Kills the helper unless dismissed within `seconds`: a helper that would hang ends, its output
// with it, so that the test fails instead of hanging. The process is held by a descriptor of its
// own, so that no other process is ever hit once the helper has been waited for.
class KillAfter {
 public:
  KillAfter(pid_t pid, int seconds)
      : process_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), pid_(pid) {
    watch_ = std::thread([this, seconds] {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return dismissed_; })) return;
      fired_ = true;
      if (process_ >= 0) {
        ::syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
      } else {
        ::kill(pid_, SIGKILL);
      }
    });
  }
  KillAfter(const KillAfter&) = delete;
  KillAfter& operator=(const KillAfter&) = delete;
  ~KillAfter() {
    {
      std::lock_guard lock(mu_);
      dismissed_ = true;
    }
    cv_.notify_all();
    watch_.join();
    if (process_ >= 0) ::close(process_);
  }

  bool fired() {
    std::lock_guard lock(mu_);
    return fired_;
  }

 private:
  int process_;
  pid_t pid_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool dismissed_ = false;
  bool fired_ = false;
  std::thread watch_;
};

// Reads notifications into `seen` until one satisfies `wanted`; false when the output ends first.
template <class Wanted>
bool read_until(HelperProcess& helper, std::vector<Note>& seen, Wanted&& wanted) {
  while (std::optional<std::string> line = helper.next_line()) {
    seen.push_back(parse_note(std::move(*line)));
    if (wanted(seen.back())) return true;
  }
  return false;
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
    tree.add({folder + "/d" + std::to_string(f % 6) + "/" + kAlphabet + "-" + std::to_string(f) +
              ".txt"});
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
  tree.add({"probe/one.txt", "probe/two.txt"});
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

// Under a limit of address space, 120 sessions would need far more for their threads' stacks
// than the limit allows (at least two threads of 8 MiB each per session): the helper creates the
// threads that fit, leaving room for its heap, does the work of the others on its main thread,
// answers every session, and ends with status 0, never by a signal.
TEST(HelperFault, AddressSpaceLimitLeavesFewerThreads) {
#ifdef UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space; this test runs in the "
                  "builds without them (scripts/test runs it in the libc++ build)";
#endif
  TempTree tree;
  for (int f = 0; f < 50; ++f) {
    tree.add({"d" + std::to_string(f % 5) + "/file" + std::to_string(f) + ".txt"});
  }
  const std::string query = "^d3/file13.txt$";
  for (const std::uint64_t gib : {1, 4}) {
    SCOPED_TRACE(std::to_string(gib) + " GiB");
    HelperProcess::Options options;
    options.address_space = gib << 30;
    HelperProcess helper(options);
    KillAfter guard(helper.pid(), 120);
    std::string requests;
    for (int s = 0; s < 120; ++s) {
      requests += start_line("s" + std::to_string(s), {tree.root()});
      requests += update_line("s" + std::to_string(s), query);
    }
    helper.send(requests);
    // Every session reports the one right file and completes, in either order.
    std::set<std::string> found;
    std::set<std::string> completed;
    std::vector<Note> seen;
    EXPECT_TRUE(read_until(helper, seen,
                           [&](const Note& n) {
                             if (n.method == "sessionCompleted" && n.query == query)
                               completed.insert(n.session);
                             if (n.method == "sessionUpdated" && n.query == query &&
                                 last_paths({n}, query) ==
                                     std::vector<std::string>{"d3/file13.txt"}) {
                               found.insert(n.session);
                             }
                             return found.size() == 120 && completed.size() == 120;
                           }))
        << found.size() << " found, " << completed.size() << " completed";
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderr_text(), "");
    EXPECT_FALSE(guard.fired());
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
    const Outcome r = fault_testing::run(l);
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
  tree.add({"top.txt"});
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
