// The path-search helper under an address-space limit: a request line that cannot be held ends
// the helper with its error report and status 1, never by a signal; what can be held is reported
// as usual, a long line included; threads that do not fit are done without; a session's thread
// that runs out of memory ends the helper as its main loop ends, with its report and status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "common/platform/os_error.h"
#include "common/testing/child.h"
#include "path-search/src/main/reporter.h"
#include "path-search/src/main/request.h"
#include "path-search/tests/helper_fixture.h"

// Allocations of a thread can be made to fail, one at a time: the allocation that finds
// `allocations_before_failure` at 0 throws (it counts down from whatever a test sets; -1: none
// fails).
namespace {
thread_local long allocations_before_failure = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The standard library's temporary buffers (std::stable_sort) take the nothrow form and give it
// back through the plain delete below: it must come from malloc too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
// The compiler cannot see that this `new` takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace pathsearch_helper {
namespace {

using testing::HelperProcess;
using testing::KillAfter;
using testing::last_paths;
using testing::Note;
using testing::read_until;
using testing::start_line;
using testing::TempTree;
using testing::update_line;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string out_of_memory_report(const std::string& message) {
  return "Error: " + message + "\n\nCaused by:\n    " + platform::os_error_message(ENOMEM) + "\n";
}

constexpr const char* kSkipReason =
    "the sanitizer reserves more address space than the limit; the release build runs this test "
    "(scripts/test)";

TEST(HelperMemory, LinesThatCannotBeHeld) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << kSkipReason;
  }
  // Each limit leaves some 40 MiB to the program itself (the libc++ build maps ICU's 30 MB of
  // data) and some 30 MiB on either side of what the case needs.
  // A line longer than the whole limit.
  const std::string long_query = R"({"method":"update","params":{"sessionId":"s","query":")" +
                                 std::string(72 * kMiB, 'a') + "\"}}";
  // A line that is read, but whose 2 million roots take eight times its size once decoded.
  std::string many_roots = R"({"method":"start","params":{"sessionId":"s","roots":["a")";
  for (int i = 1; i < 2'000'000; ++i) many_roots += R"(,"a")";
  many_roots += "]}}";
  // A line that is read and is no request: its report repeats the whole line, and is written
  // without a copy of it (it was once built whole, which took about twice the limit's room).
  const std::string unfinished =
      R"({"method":"stop","params":{"sessionId":"s"},"extra":")" + std::string(60 * kMiB, 'x');
  const common::Result<Request> decoded = decode_request(unfinished);
  ASSERT_FALSE(decoded.ok());
  struct Case {
    const char* name;
    const std::string& line;
    std::size_t limit;
    std::string report;
  };
  const Case cases[] = {
      {"a line longer than the limit", long_query, 64 * kMiB,
       out_of_memory_report("failed reading stdin")},
      {"a request that cannot be decoded", many_roots, 96 * kMiB,
       out_of_memory_report("failed to handle request")},
      {"a long line that is no request", unfinished, 208 * kMiB,
       "Error: failed to decode request: " + unfinished + "\n\nCaused by:\n    " + decoded.error() +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::Launch l;
    l.program = ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER;
    l.input_text = c.line + "\n";
    l.address_space_limit = c.limit;
    const testing_support::Outcome r = testing_support::run(l);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err == c.report) << r.err.substr(0, 300);
  }
}

// Under a limit of address space, 120 sessions would need far more for their threads' stacks
// than the limit allows (at least two threads of 8 MiB each per session): the helper creates the
// threads that fit, leaving room for its heap, does the work of the others on its main thread,
// answers every session, and ends with status 0, never by a signal.
TEST(HelperMemory, ThreadsThatDoNotFitAreDoneWithout) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << kSkipReason;
  }
  TempTree tree;
  for (int f = 0; f < 50; ++f) {
    tree.add("d" + std::to_string(f % 5) + "/file" + std::to_string(f) + ".txt");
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

// How a run under a limit may end: with the whole answer and status 0 (standard input closed
// once the answer was read), or with the report of a lack of memory and status 1.
enum class Ending { Answered, OutOfMemory };

// Runs the helper on `cpus` CPUs under `limit`, sends `requests` and reads its notifications
// until `answered` says the answer is whole, or the output ends. `check` then looks at every line
// read. Anything but the two endings above fails the test: a signal, a line cut off, another
// status or report, an answer left short, a helper that ends neither way (killed by the guard).
Ending run_under_limit(const std::string& requests, std::uint64_t limit, int cpus,
                       const std::function<bool(const Note&)>& answered,
                       const std::function<void(const std::vector<Note>&)>& check) {
  HelperProcess::Options options;
  options.address_space = limit;
  options.cpus = cpus;
  HelperProcess helper(options);
  KillAfter guard(helper.pid(), 120);
  helper.send(requests);
  std::vector<Note> seen;
  const bool whole = read_until(helper, seen, answered);
  const int status = helper.finish();
  EXPECT_FALSE(guard.fired());
  for (const Note& n : seen) EXPECT_TRUE(testing::well_formed(n)) << n.raw.substr(0, 300);
  const std::string& err = helper.stderr_text();
  if (status == 0 && whole) {
    EXPECT_EQ(err, "");
    check(seen);
    return Ending::Answered;
  }
  // A session's work runs out of memory on the main thread (a request's, or in the turns it does
  // for threads that could not be created) or on a session's thread: the same report. The main
  // thread may also fail to hold a long line.
  EXPECT_EQ(status, 1) << (whole ? "answered, " : "no answer, ")
                       << "then ended so (-1: by a signal)";
  EXPECT_TRUE(err == out_of_memory_report("failed to handle request") ||
              err == out_of_memory_report("failed reading stdin"))
      << err.substr(0, 300);
  return Ending::OutOfMemory;
}

// Whether a sweep saw both endings: the limits reach from too little for the work to enough.
void expect_both_endings(const std::map<Ending, int>& endings) {
  EXPECT_GT(endings.count(Ending::Answered), 0u) << "no limit was enough: the sweep proves little";
  EXPECT_GT(endings.count(Ending::OutOfMemory), 0u) << "no limit was too little: nothing failed";
}

// Until a "sessionCompleted" for `query` that follows a "sessionUpdated" for it (a completion can
// come for a new query before its first update): the session's ranking for the query is done.
std::function<bool(const Note&)> ranked(const std::string& query) {
  auto updated = std::make_shared<bool>(false);
  return [updated, query](const Note& n) {
    if (n.query != query) return false;
    if (n.method == "sessionUpdated") *updated = true;
    return n.method == "sessionCompleted" && *updated;
  };
}

// Paths about 3,100 bytes long, many of them, which a walk stores from its threads: 12 levels of
// folders with names of 241 characters, two links into each next level (so 4,096 ways down), and
// 20 files with names of 200 characters at the bottom: some 82,000 files and 8,000 folders below
// the root, 270 MB of paths. Made of 13 folders, 24 links and 20 files.
class LongPathTree {
 public:
  static constexpr int kLevels = 12;
  static constexpr int kFiles = 20;

  LongPathTree() {
    for (int level = 0; level < kLevels; ++level) {
      for (int way = 0; way < 2; ++way) {
        tree_.link(level_name(level) + "/" + way_name(way), "../" + level_name(level + 1));
      }
    }
    for (int f = 0; f < kFiles; ++f) tree_.add(level_name(kLevels) + "/" + file_name(f));
  }

  std::string root() const { return tree_.path(level_name(0)); }
  static std::string way_name(int way) {
    std::string name = "d" + std::to_string(way);
    return name + std::string(241 - name.size(), 'x');
  }
  static std::string file_name(int f) {
    std::string name = "f" + std::to_string(f);
    return name + std::string(200 - name.size(), 'y');
  }

 private:
  static std::string level_name(int level) { return "L" + std::to_string(level); }

  TempTree tree_;
};

// A walk whose store runs out of memory on the walk's threads. Under these limits the session's
// threads are created (its walker, its walk threads, the matcher's), while the store cannot hold
// every path: the helper once died there by SIGABRT ("terminate called after throwing an
// instance of 'std::bad_alloc'") on one CPU at 300-460 MiB, and on two at 460-540 MiB. Every run
// ends with the whole answer, or with the report.
TEST(HelperMemory, WalkThreadsOutOfMemory) {
  if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
  const LongPathTree tree;
  // The files f7 below one way through the first seven levels: 32 of them, all in the answer.
  std::string prefix;
  for (int level = 0; level < 7; ++level) prefix += LongPathTree::way_name(level % 2) + "/";
  const std::string query = "^" + prefix + " " + LongPathTree::file_name(7) + "$";
  std::set<std::string> expected;
  for (int ways = 0; ways < 32; ++ways) {
    std::string path = prefix;
    for (int level = 0; level < 5; ++level)
      path += LongPathTree::way_name((ways >> level) & 1) + "/";
    expected.insert(path + LongPathTree::file_name(7));
  }
  const std::string requests = start_line("s", {tree.root()}) + update_line("s", query);
  // Each one's limits reach from where the store fails on the threads to where all of it fits.
  const struct {
    int cpus;
    std::vector<std::size_t> limits_mib;
  } sweeps[] = {{1, {300, 380, 460, 540}}, {2, {460, 540, 620}}};
  std::map<Ending, int> endings;
  for (const auto& sweep : sweeps) {
    for (const std::size_t limit : sweep.limits_mib) {
      SCOPED_TRACE(std::to_string(sweep.cpus) + " CPUs, " + std::to_string(limit) + " MiB");
      ++endings[run_under_limit(
          requests, limit * kMiB, sweep.cpus, ranked(query), [&](const auto& seen) {
            const std::vector<std::string> paths = last_paths(seen, query);
            EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
          })];
    }
  }
  expect_both_endings(endings);
}

// Many sessions at once, under limits from the least at which the helper starts up: each run
// answers every session, or ends with the report. The helper once died by SIGABRT at most limits
// below 280 MiB and at some up to 424 MiB.
TEST(HelperMemory, ManySessionsUnderASweepOfLimits) {
  if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
  constexpr int kSessions = 120;
  TempTree tree;
  for (int f = 0; f < 300; ++f) {
    tree.add("d" + std::to_string(f % 5) + "/file" + std::to_string(f) + ".txt");
  }
  const std::string query = "^d3/file13.txt$";
  std::string requests;
  for (int s = 0; s < kSessions; ++s) {
    requests += start_line("s" + std::to_string(s), {tree.root()});
    requests += update_line("s" + std::to_string(s), query);
  }
  std::map<Ending, int> endings;
  for (const int cpus : {1, 2}) {
    for (std::size_t limit = 40 * kMiB; limit <= 424 * kMiB; limit += 48 * kMiB) {
      SCOPED_TRACE(std::to_string(cpus) + " CPUs, " + std::to_string(limit / kMiB) + " MiB");
      std::set<std::string> done;
      const auto all_ranked = [&, each = std::map<std::string, std::function<bool(const Note&)>>()](
                                  const Note& n) mutable {
        auto it = each.try_emplace(n.session, ranked(query)).first;
        if (it->second(n)) done.insert(n.session);
        return done.size() == kSessions;
      };
      ++endings[run_under_limit(requests, limit, cpus, all_ranked, [&](const auto& seen) {
        std::map<std::string, std::vector<Note>> by_session;
        for (const Note& n : seen) by_session[n.session].push_back(n);
        for (const auto& [id, notes] : by_session) {
          EXPECT_EQ(last_paths(notes, query), std::vector<std::string>{"d3/file13.txt"}) << id;
        }
      })];
    }
  }
  expect_both_endings(endings);
}

// An "update" whose query is 8 MiB long: the matcher's thread prepares it. The helper once died
// by SIGABRT there, on one CPU at 225-325 and 425 MiB, on two at 325 and 425 MiB. Every run
// answers (the query's one negated atom leaves every path in) or ends with the report.
TEST(HelperMemory, LongQueryOnTheMatcherThread) {
  if (testing_support::sanitizer_reserves_address_space()) GTEST_SKIP() << kSkipReason;
  TempTree tree;
  tree.add_all({"a", "b", "c"});
  const std::string query = "!" + std::string(8 * kMiB, 'z');
  const std::string requests = start_line("s", {tree.root()}) + update_line("s", query);
  const struct {
    int cpus;
    std::vector<std::size_t> limits_mib;
  } sweeps[] = {{1, {225, 325, 425}}, {2, {325, 425}}};
  for (const auto& sweep : sweeps) {
    for (const std::size_t limit : sweep.limits_mib) {
      SCOPED_TRACE(std::to_string(sweep.cpus) + " CPUs, " + std::to_string(limit) + " MiB");
      run_under_limit(requests, limit * kMiB, sweep.cpus, ranked(query), [&](const auto& seen) {
        EXPECT_EQ(last_paths(seen, query), (std::vector<std::string>{"", "a", "b", "c"}));
      });
    }
  }
}

// A notification line is written whole or not begun: once its first bytes are out, nothing is
// allocated for it, so a lack of memory cannot cut it off (the helper ends on the failure
// without finishing the line). Each allocation on the way is made to fail in turn.
TEST(HelperMemory, NotificationLineIsWholeOrNotBegun) {
  pathsearch::FileSearchSnapshot snapshot;
  snapshot.query = "q";
  // Matches much larger than the line's head, with bytes that take six once escaped.
  for (int i = 0; i < 3; ++i) {
    pathsearch::FileMatch m;
    m.path = std::string(3000, 'p') + std::string(100, '\x01') + std::to_string(i);
    m.root = "/root";
    m.indices = std::vector<std::uint32_t>(200, 7);
    snapshot.matches.push_back(std::move(m));
  }
  for (long failing = 0;; ++failing) {
    ASSERT_LT(failing, 1000) << "the notification never stopped allocating";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::fcntl(out[0], F_SETFL, O_NONBLOCK), 0);
    auto shared = std::make_shared<SessionShared>();
    shared->session_id = "s";
    shared->set_latest_query("q");
    shared->writer = std::make_shared<StdoutWriter>(out[1]);
    shared->cancelled = std::make_shared<std::atomic<bool>>(false);
    SessionReporterImpl reporter(shared);
    bool failed = false;
    allocations_before_failure = failing;
    try {
      reporter.on_update(snapshot);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    // Still counting: the notification made fewer allocations, every one has been made to fail.
    const bool all_tried = allocations_before_failure >= 0;
    allocations_before_failure = -1;
    // What the writer still holds goes out too.
    {
      StdoutWriter& writer = *shared->writer;
      const bool locked = writer.lock_unless(*shared->cancelled);
      ASSERT_TRUE(locked);
      if (locked) {  // as the lock analysis sees it
        const StdoutWriter::Held held(writer);
        (void)writer.out().flush();
      }
    }
    std::string written;
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) written.append(buf, n);
    ::close(out[0]);
    ::close(out[1]);
    SCOPED_TRACE("allocation " + std::to_string(failing) + " failing");
    if (failed) {
      ASSERT_EQ(written, "") << "a line begun, then cut off";
    } else {
      // A failure the notification gets by without (a sort that takes no buffer) changes nothing.
      ASSERT_FALSE(written.empty());
      const Note note = testing::parse_note(written.substr(0, written.find('\n')));
      EXPECT_TRUE(testing::well_formed(note)) << written.substr(0, 300);
      EXPECT_EQ(written.back(), '\n');
      EXPECT_EQ(last_paths({note}, "q").size(), 3u);
    }
    if (all_tried) break;
  }
}

}  // namespace
}  // namespace pathsearch_helper
