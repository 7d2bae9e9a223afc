#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "common/platform/cpu_count.h"
#include "common/platform/error.h"
#include "common/platform/executable.h"
#include "common/platform/fd_writer.h"
#include "common/platform/os_error.h"
#include "common/platform/process_name.h"
#include "common/platform/startup.h"

namespace {

TEST(PlatformError, ReportFormat) {
  struct Case {
    platform::Error error;
    const char* report;
  };
  const Case cases[] = {
      {{"failed to decode request: x", {}}, "Error: failed to decode request: x\n"},
      {platform::Error{"at least one search directory is required", {}}.context(
           "failed to start session s1"),
       "Error: failed to start session s1\n"
       "\n"
       "Caused by:\n"
       "    at least one search directory is required\n"},
      {platform::Error{"Broken pipe (os error 32)", {}}
           .context("write JSON response")
           .context("scan failed"),
       "Error: scan failed\n"
       "\n"
       "Caused by:\n"
       "    0: write JSON response\n"
       "    1: Broken pipe (os error 32)\n"},
      {{"top", {"one\ntwo"}}, "Error: top\n\nCaused by:\n    one\n    two\n"},
      {{"top", {"a\nb", "c"}}, "Error: top\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.report(), c.report);
}

TEST(PlatformError, ElevenCausesKeepTheNumberColumn) {
  platform::Error e{"root cause", {}};
  for (int i = 0; i < 11; ++i) e = e.context("level " + std::to_string(i));
  const std::string report = e.report();
  EXPECT_NE(report.find("\n    9: level 0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n   10: root cause\n"), std::string::npos) << report;
}

TEST(PlatformOsError, DescriptionAndNumber) {
  EXPECT_EQ(platform::os_error_message(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::os_error_message(EPIPE), "Broken pipe (os error 32)");
}

TEST(PlatformExecutable, PathOfThisTestProgram) {
  std::string path;
  ASSERT_EQ(platform::current_executable_path(path), 0);
  const std::filesystem::path p(path);
  EXPECT_TRUE(p.is_absolute()) << path;
  EXPECT_EQ(p.filename(), "common_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(p));
}

TEST(PlatformProcessName, CopiedAndTruncatedForTheKernel) {
  std::string name = "ZorvelQovas (path search helper)";
  platform::set_process_name(name.c_str());
  name.assign(name.size(), 'x');  // the caller's storage may change or go away
  EXPECT_STREQ(platform::process_name(), "ZorvelQovas (path search helper)");
  char kernel_name[17] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, kernel_name, 0, 0, 0), 0);
  EXPECT_STREQ(kernel_name, "ZorvelQovas (pa");
}

bool is_dev_null(int fd) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev &&
         S_ISCHR(a.st_mode);
}

// Runs in a child process: closes the standard descriptors, then checks what start_up() did.
void closed_descriptors_child() {
  close(0);
  close(1);
  close(2);
  platform::start_up();
  bool ok = is_dev_null(0) && is_dev_null(1) && is_dev_null(2);
  ok = ok && (fcntl(0, F_GETFL) & O_ACCMODE) == O_RDONLY;
  ok = ok && (fcntl(1, F_GETFL) & O_ACCMODE) == O_WRONLY;
  // A descriptor opened now must not land on 0..2.
  const int fd = open("/dev/null", O_RDONLY);
  ok = ok && fd > 2;
  // SIGPIPE is ignored: writing to a pipe without a reader fails instead of killing us.
  int p[2];
  ok = ok && pipe(p) == 0;
  close(p[0]);
  ok = ok && write(p[1], "x", 1) == -1 && errno == EPIPE;
  _exit(ok ? 0 : 3);
}

TEST(PlatformStartUp, ReopensClosedStandardDescriptorsAndIgnoresSigpipe) {
  EXPECT_EXIT(closed_descriptors_child(), testing::ExitedWithCode(0), "");
}

void open_descriptors_child() {
  int p[2];
  if (pipe(p) != 0 || dup2(p[1], 1) != 1) _exit(4);
  platform::start_up();
  // An open standard output is left alone.
  struct stat st;
  _exit(fstat(1, &st) == 0 && S_ISFIFO(st.st_mode) ? 0 : 3);
}

TEST(PlatformStartUp, LeavesOpenDescriptorsAlone) {
  EXPECT_EXIT(open_descriptors_child(), testing::ExitedWithCode(0), "");
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (const int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  std::string drain() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

TEST(PlatformFdWriter, BuffersUntilFullOrFlushed) {
  Pipe p;
  platform::FdWriter w(p.fds[1], 8);
  EXPECT_EQ(w.write("abc"), 0);
  EXPECT_EQ(w.write("defgh"), 0);
  EXPECT_EQ(p.drain(), "");  // exactly full: still held
  EXPECT_EQ(w.write("i"), 0);
  EXPECT_EQ(p.drain(), "abcdefgh");
  EXPECT_EQ(w.write("0123456789"), 0);  // larger than the buffer: goes out at once, in order
  EXPECT_EQ(p.drain(), "i0123456789");
  EXPECT_EQ(w.write("z"), 0);
  EXPECT_EQ(w.flush(), 0);
  EXPECT_EQ(p.drain(), "z");
}

TEST(PlatformFdWriter, ReportsWriteErrors) {
  signal(SIGPIPE, SIG_IGN);
  Pipe p;
  close(p.fds[0]);
  p.fds[0] = -1;
  platform::FdWriter w(p.fds[1], 4);
  EXPECT_EQ(w.write("ab"), 0);
  EXPECT_EQ(w.write("cdef"), EPIPE);
  EXPECT_EQ(w.flush(), 0);  // the failed bytes are dropped, not retried
  EXPECT_EQ(w.write("0123456789"), EPIPE);
  EXPECT_EQ(platform::write_all(-1, "x"), EBADF);
}

// Looks at `condition` until it holds; false once `guard` has passed. A limit so that a fault
// fails the test instead of hanging it, not a timing.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::seconds guard = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A long text goes out in pieces, each counted as it is taken: while a reader that takes only part
// of it keeps the writer blocked, the count already shows what was taken (a reader that is slow,
// not one that has stopped).
TEST(PlatformFdWriter, CountsEachPieceAsTheReaderTakesIt) {
  signal(SIGPIPE, SIG_IGN);
  Pipe p;
  ASSERT_GE(fcntl(p.fds[1], F_SETPIPE_SZ, 4096), 4096);
  const int capacity = fcntl(p.fds[1], F_GETPIPE_SZ);
  const std::string text(static_cast<std::size_t>(capacity) + 3 * platform::FdWriter::kPieceSize,
                         'x');
  platform::FdWriter w(p.fds[1], 16);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_EQ(w.write(text), 0);
    done = true;
  });
  std::string taken;
  // Takes everything the writer writes until it is done; a writer that still is not done once the
  // guard has passed has its reader closed under it. Runs once, at the latest when the test ends,
  // so that a failure never leaves the writer blocked.
  struct Release {
    std::function<void()> once;
    void operator()() {
      if (once) std::exchange(once, nullptr)();
    }
    ~Release() { (*this)(); }
  } release{[&] {
    if (!eventually([&] {
          taken += p.drain();
          return done.load();
        })) {
      close(p.fds[0]);
      p.fds[0] = -1;
    }
    writer.join();
    taken += p.drain();  // what came between the last look and the end of the write
  }};
  // Wait for the pipe to fill: the writer is then blocked on a later piece.
  ASSERT_TRUE(eventually([&] { return w.bytes_written() >= static_cast<std::uint64_t>(capacity); }))
      << "the pipe is full, yet " << w.bytes_written() << " bytes are counted";
  const std::uint64_t before = w.bytes_written();
  EXPECT_FALSE(done.load());
  // Take one piece's worth: the count moves on although the text is not all written.
  ASSERT_TRUE(eventually([&] {
    char buf[512];
    const ssize_t n = read(p.fds[0], buf, sizeof buf);
    if (n > 0) taken.append(buf, static_cast<std::size_t>(n));
    return taken.size() >= platform::FdWriter::kPieceSize;
  }));
  ASSERT_TRUE(eventually([&] { return w.bytes_written() != before; }))
      << "a piece was taken, yet the count stays at " << before;
  EXPECT_FALSE(done.load());
  EXPECT_LT(w.bytes_written(), text.size());
  // Take the rest: the whole text arrives, counted to the byte.
  release();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(taken, text);
  EXPECT_EQ(w.bytes_written(), text.size());
}

// The count follows the affinity mask, not the machine: a thread allowed one CPU counts one.
TEST(PlatformCpuCount, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::cpu_count(), static_cast<std::size_t>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  std::size_t pinned = 0;
  // The mask is per thread: pin a thread of its own, so the rest of the test run is untouched.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = platform::cpu_count();
  }).join();
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
