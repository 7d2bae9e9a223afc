// The path-search helper under an address-space limit: a request line that cannot be held ends
// the helper with its error report and status 1, never by a signal; what can be held is reported
// as usual, a long line included.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/process/os_error.h"
#include "common/tests/fault_support.h"
#include "path-search/src/main/request.h"

namespace pathsearch_helper {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string out_of_memory_report(const std::string& message) {
  return "Error: " + message + "\n\nCaused by:\n    " + process::os_error_message(ENOMEM) + "\n";
}

TEST(HelperMemory, LinesThatCannotBeHeld) {
  if (fault_testing::sanitizer_reserves_address_space()) {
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
  const DecodeResult decoded = decode_request(unfinished);
  ASSERT_FALSE(decoded.ok);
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
       "Error: failed to decode request: " + unfinished + "\n\nCaused by:\n    " + decoded.error +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_testing::Launch l;
    l.program = ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER;
    l.input_text = c.line + "\n";
    l.address_space_limit = c.limit;
    const fault_testing::Outcome r = fault_testing::run(l);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err == c.report) << r.err.substr(0, 300);
  }
}

}  // namespace
}  // namespace pathsearch_helper
