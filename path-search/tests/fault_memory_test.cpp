// The path-search helper under an address-space limit: a request line that cannot be held ends
// the helper with its error report and status 1, never by a signal; what can be held is reported
// as usual, a long line included; threads that do not fit are done without.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/platform/os_error.h"
#include "common/testing/child.h"
#include "path-search/src/main/request.h"
#include "path-search/tests/helper_fixture.h"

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

TEST(HelperMemory, LinesThatCannotBeHeld) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit; the release build "
                    "runs this test (scripts/test)";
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
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit; the release build "
                    "runs this test (scripts/test)";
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

}  // namespace
}  // namespace pathsearch_helper
