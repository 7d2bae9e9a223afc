// Running a child process to its end with its output captured.
#include <gtest/gtest.h>

#include <string>

#include "common/platform/run_capture.h"
#include "common/tests/forked_child.h"

namespace {

TEST(PlatformRunCapture, OutputAndExitStatus) {
  struct Case {
    const char* script;
    bool exited_zero;
    const char* out;
  };
  const Case cases[] = {
      {"printf 'one\\ntwo'; printf 'not this' >&2", true, "one\ntwo"},
      {"printf partial; exit 3", false, "partial"},
      {"kill -9 $$", false, ""},
  };
  for (const Case& c : cases) {
    const auto result = platform::run_capture("/bin/sh", {"/bin/sh", "-c", c.script});
    ASSERT_TRUE(result) << c.script;
    EXPECT_EQ(result->exited_zero, c.exited_zero) << c.script;
    EXPECT_EQ(result->out, c.out) << c.script;
  }
  EXPECT_FALSE(platform::run_capture("/nonexistent/program", {"/nonexistent/program"}));
}

// Children that would wait for ever on a capture done otherwise: far more than a pipe holds on
// standard error before standard output and the other way round (a reader that took one pipe to
// its end first would wait on a blocked child), and a child that reads its standard input to the
// end (it must be the null device, not the caller's).
TEST(PlatformRunCapture, NoChildWaitsForTheCapture) {
  struct Case {
    const char* script;
    std::size_t out_size;
  };
  const Case cases[] = {
      {"head -c 1000000 /dev/zero >&2; printf done", 4},
      {"head -c 1000000 /dev/zero; printf done >&2", 1000000},
      {"cat; printf done", 4},
  };
  for (const Case& c : cases) {
    const int status = testing_support::in_child([&c] {
      const auto result = platform::run_capture("/bin/sh", {"/bin/sh", "-c", c.script});
      if (!result || !result->exited_zero) return 2;
      return result->out.size() == c.out_size ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << c.script << " (-1: still running after the guard time)";
  }
}

}  // namespace
