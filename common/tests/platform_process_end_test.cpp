// A thread that runs out of memory and does not handle it ends the program the way the program
// chose, at once and once: never by a signal, and without going on with any of its work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/platform/fd_writer.h"
#include "common/platform/process_end.h"
#include "common/platform/spawn.h"
#include "common/tests/forked_child.h"

namespace platform {
namespace {

constexpr const char* kReport = "Error: failed\n\nCaused by:\n    out of memory\n";

struct Ended {
  int status;  // -1: ended by a signal
  std::string err;
};

// Runs `body` in a forked child whose standard error is collected. The child sets the ending of
// a lack of memory first (its quiet step writes "quiet\n" to standard error before the report,
// or waits for `quiet_after` when given), and ends with status 0 when `body` returns.
Ended run_child(const std::function<void()>& body) {
  int err[2];
  if (::pipe(err) != 0) return {-2, {}};
  const int status = testing_support::in_child([&] {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    end_on_lack_of_memory(kReport, [] { (void)write_all(2, "quiet\n"); });
    body();
    return 0;
  });
  ::close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(err[0]);
  return {status, text};
}

// Writes "unwound" when it goes: a failing thread's stack must be left as it is.
struct Unwound {
  ~Unwound() { (void)write_all(2, "unwound\n"); }
};

// Starts a thread that runs `body`; the caller's thread then waits for ever (the thread ends the
// process).
[[noreturn]] void on_a_thread_then_wait(std::function<void()> body) {
  std::optional<std::thread> t = try_spawn(std::move(body));
  if (t) t->detach();
  for (;;) ::pause();
}

TEST(ProcessEnd, ThreadOutOfMemoryEndsWithTheProgramsReport) {
  const Ended e = run_child([] {
    on_a_thread_then_wait([] {
      Unwound guard;
      throw std::bad_alloc();
    });
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, std::string("quiet\n") + kReport);
}

// Two threads that fail at once: one ending, one report.
TEST(ProcessEnd, TwoThreadsFailingEndTheProcessOnce) {
  const Ended e = run_child([] {
    static std::atomic<int> ready{0};
    const auto fail = [] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      throw std::bad_alloc();
    };
    std::optional<std::thread> first = try_spawn(fail);
    if (first) first->detach();
    on_a_thread_then_wait(fail);
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, std::string("quiet\n") + kReport);
}

// The main thread that ends the process while a thread is ending it for lack of memory waits
// for that end: the status and the report are the failing thread's.
TEST(ProcessEnd, MainThreadEndingLaterWaitsForTheFailingThread) {
  const Ended e = run_child([] {
    static std::atomic<bool> quieting{false};
    static std::atomic<bool> main_ending{false};
    end_on_lack_of_memory(kReport, [] {
      quieting.store(true);
      while (!main_ending.load()) {
      }
      (void)write_all(2, "quiet\n");
    });
    std::optional<std::thread> t = try_spawn([] { throw std::bad_alloc(); });
    if (t) t->detach();
    while (!quieting.load()) {
    }
    main_ending.store(true);
    end_process(0, [] { (void)write_all(2, "main\n"); });
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, std::string("quiet\n") + kReport);
}

// Other exceptions that nothing catches are faults of the program: they abort as before, and are
// not reported as a lack of memory.
TEST(ProcessEnd, OtherExceptionsStillAbort) {
  const Ended e = run_child([] { on_a_thread_then_wait([] { throw std::runtime_error("bug"); }); });
  EXPECT_EQ(e.status, -1);
  EXPECT_EQ(e.err.find(kReport), std::string::npos) << e.err;
}

TEST(ProcessEnd, EndProcessRunsTheLastWordsAndExits) {
  const Ended e = run_child([] { end_process(3, [] { (void)write_all(2, "last\n"); }); });
  EXPECT_EQ(e.status, 3);
  EXPECT_EQ(e.err, "last\n");
}

}  // namespace
}  // namespace platform
