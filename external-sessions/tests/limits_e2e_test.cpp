// The helper under machine limits, run as a host would start it. Started with few descriptors
// free (a low limit, or a parent that passes many on), it prints the same bytes as when it has
// plenty, on one CPU as on four: its own open files never make a readable file look unreadable.
// Its peak resident size over large reads does not grow with the number of workers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "common/testing/child.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

// Everything in the file open as `fd`, from its start.
std::string read_all(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The argument and environment vectors that start `program` with `args` and the environment of
// the test, HOME set as given (unset when absent); built before a fork, used after it.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& home)
      : argv_storage_{program} {
    argv_storage_.insert(argv_storage_.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("HOME=")) env_storage_.emplace_back(*e);
    }
    if (home) env_storage_.push_back("HOME=" + *home);
    for (std::string& a : argv_storage_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : env_storage_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_storage_;
  std::vector<std::string> env_storage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

using testing::FixtureHome;

const std::string kHelper = ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER;

// The limit of a parent that passes many descriptors on: all but the free ones below it are open.
constexpr int kPassedOnLimit = 64;

// How the helper is started with few descriptors free.
enum class Crowding {
  None,      // as the test runs
  LowLimit,  // its soft limit lowered to the three standard descriptors and the free ones
  PassedOn,  // the limit at kPassedOnLimit, every descriptor below it but the free ones open
};

struct Start {
  Crowding crowding = Crowding::None;
  int free = 0;
  std::size_t cpus = 0;  // the first CPUs of the test's mask it may run on; 0: all of them
};

struct ChildRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  bool killed = false;
  long peak_rss_kib = 0;
  std::string out;
  std::string err;
};

// Starts the helper with HOME set to `home`, crowded as `start` says: the child sets up its
// descriptors and limit itself, between fork and exec, as a host's launcher would.
ChildRun run_started(const std::vector<std::string>& args, const std::string& home,
                     const Start& start) {
  ChildRun run;
  const ExecVectors exec(kHelper, args, home);

  int limit = 0;   // 0: unchanged
  int passed = 0;  // descriptors handed down open above the standard three
  if (start.crowding == Crowding::LowLimit) limit = 3 + start.free;
  if (start.crowding == Crowding::PassedOn) {
    limit = kPassedOnLimit;
    passed = kPassedOnLimit - 3 - start.free;
  }
  // The child's own descriptors go above the limit first (where it may not open any more), so
  // that everything below it is as the crowding says.
  const int floor = limit > 0 ? limit : 3;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (out == nullptr || err == nullptr || null_fd < 0) {
    ADD_FAILURE() << "cannot make the child's descriptors";
    return run;
  }
  const int out_fd = fileno(out);
  const int err_fd = fileno(err);

  auto child_body = [&] {
    // Only calls that are safe between fork and exec from here on.
    const int o = ::fcntl(out_fd, F_DUPFD_CLOEXEC, floor);
    const int e = ::fcntl(err_fd, F_DUPFD_CLOEXEC, floor);
    const int n = ::fcntl(null_fd, F_DUPFD_CLOEXEC, floor);
    if (o < 0 || e < 0 || n < 0) return;
    if (::dup2(n, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) return;
    if (limit > 0) {
      for (int fd = 3; fd < limit; ++fd) ::close(fd);
      for (int fd = 3; fd < 3 + passed; ++fd) {
        if (::dup2(n, fd) < 0) return;
      }
      rlimit rl;
      if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
      rl.rlim_cur = static_cast<rlim_t>(limit);
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    }
    ::execve(kHelper.c_str(), exec.argv(), exec.envp());
  };

  std::thread([&] {
    // The child inherits the CPU mask of the thread that forks it.
    if (start.cpus != 0 && !testing_support::keep_first_cpus(start.cpus)) {
      ADD_FAILURE() << "sched_setaffinity";
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      child_body();
      ::_exit(126);
    }
    if (pid < 0) {
      ADD_FAILURE() << "fork";
      return;
    }
    // A safety limit: a helper that hangs is killed, and the run fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    rusage usage{};
    for (;;) {
      const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        run.killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!run.killed && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.peak_rss_kib = usage.ru_maxrss;  // KiB on Linux
  }).join();
  ::close(null_fd);
  run.out = read_all(out_fd);
  run.err = read_all(err_fd);
  std::fclose(out);
  std::fclose(err);
  return run;
}

std::size_t count_of(const std::string& document, const char* member) {
  json::ParseResult parsed = json::parse(document);
  if (!parsed.ok() || !parsed.value().is_object()) return 0;
  const json::Value* list = parsed.value().find(member);
  return list != nullptr && list->is_array() ? list->as_array().size() : 0;
}

// The first diagnostic of a document, as text, for failure messages ("" when there is none).
std::string first_diagnostic(const std::string& document) {
  const std::size_t at = document.find("\"diagnostics\"");
  if (at == std::string::npos) return "";
  return document.substr(at, 300);
}

// `n` sessions over the three providers, every file readable and every line a message, so that
// any diagnostic is one the limits made. One session in 40 is long: search reads it on past the
// 400 lines of the summary pass, opening it a second time. Kiro CLI sessions are a metadata file,
// most with a transcript beside it.
void write_sessions(const FixtureHome& home, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    const int lines = i % 40 == 7 ? 450 : 3;
    auto text = [&](int k) {
      // The needle in an assistant's message only, and late in the long sessions.
      const bool needle = (lines == 450 ? k == 420 : k == 2) && i % 3 != 0;
      return "session " + id + " line " + std::to_string(k) + (needle ? " needle" : "");
    };
    std::vector<std::string> content;
    std::string relative;
    switch (i % 3) {
      case 0:
        for (int k = 0; k < lines; ++k) {
          const bool user = k == 0;
          content.push_back(testing::claude_line({.type = user ? "user" : "assistant",
                                                  .role = user ? "user" : "assistant",
                                                  .text = text(k),
                                                  .session_id = "c" + id}));
        }
        relative = ".claude/projects/p" + std::to_string(i % 20) + "/c" + id + ".jsonl";
        break;
      case 1:
        content.push_back(testing::codex_meta_line("x" + id, "/w", "2026-01-01T00:00:00Z"));
        for (int k = 0; k < lines; ++k) {
          content.push_back(
              testing::codex_message_line(k == 0 ? "user" : "assistant", text(k), "T"));
        }
        relative = ".codex/sessions/2026/" + std::to_string(i % 12) + "/x" + id + ".jsonl";
        break;
      default:
        relative = ".kiro/sessions/cli/k" + id + ".json";
        home.add(relative, testing::kiro_metadata_json("k" + id, "kiro " + id, "/w", "A", "B"));
        home.set_mtime(relative, 1700000000 + static_cast<long long>(i));
        if (i % 4 == 0) continue;  // metadata without transcript
        for (int k = 0; k < lines; ++k) {
          content.push_back(testing::kiro_line(k == 0 ? "Prompt" : "AssistantMessage", text(k)));
        }
        relative = ".kiro/sessions/cli/k" + id + ".jsonl";
        break;
    }
    home.write_lines(relative, content);
    home.set_mtime(relative, 1700000000 + static_cast<long long>(i));
  }
}

#if defined(__has_feature)
#define ZORVEL_HAS_FEATURE(x) __has_feature(x)
#else
#define ZORVEL_HAS_FEATURE(x) 0
#endif

// The address-sanitizer build also checks the dynamic type of objects (-fsanitize=undefined), and
// that check opens a pipe each time it reads an object's type information: with every descriptor
// in use it fails and reports a fault that is not there.
constexpr bool kTypeChecksNeedDescriptors =
#if defined(__SANITIZE_ADDRESS__) || ZORVEL_HAS_FEATURE(address_sanitizer)
    true;
#else
    false;
#endif

// The sanitizers' allocators keep freed memory aside for a while (to catch late uses), so their
// resident size says little about what the program holds.
constexpr bool kSanitizedAllocator =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    ZORVEL_HAS_FEATURE(address_sanitizer) || ZORVEL_HAS_FEATURE(thread_sanitizer)
    true;
#else
    false;
#endif

TEST(HelperLimits, FewFreeDescriptorsPrintTheSameDocument) {
  if (kTypeChecksNeedDescriptors) {
    GTEST_SKIP() << "the sanitizer's type checks need free descriptors of their own";
  }
  rlimit own;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_cur <= static_cast<rlim_t>(kPassedOnLimit + 3)) {
    GTEST_SKIP() << "the test itself has too low a descriptor limit";
  }
  constexpr std::size_t kSessions = 800;
  FixtureHome home;
  write_sessions(home, kSessions);
  // Every session is listed; the needle lies in the Codex sessions and in the Kiro CLI ones with a
  // transcript.
  std::size_t with_needle = 0;
  for (std::size_t i = 0; i < kSessions; ++i)
    with_needle += i % 3 == 1 || (i % 3 == 2 && i % 4 != 0);
  const std::vector<std::vector<std::string>> commands = {
      {"scan", "--limit", "100000"},
      {"search", "needle", "--limit", "100000"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const ChildRun plenty = run_started(args, home.path(), Start{});
    ASSERT_EQ(plenty.status, 0) << plenty.err;
    ASSERT_EQ(count_of(plenty.out, "diagnostics"), 0u) << plenty.out.substr(0, 500);
    ASSERT_EQ(count_of(plenty.out, "sessions"), args[0] == "scan" ? kSessions : with_needle);
    struct Case {
      Crowding crowding;
      int free;
      std::size_t cpus;
    };
    const Case cases[] = {
        {Crowding::LowLimit, 1, 1}, {Crowding::LowLimit, 1, 4}, {Crowding::PassedOn, 2, 1},
        {Crowding::PassedOn, 2, 4}, {Crowding::PassedOn, 3, 4}, {Crowding::PassedOn, 12, 4},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.crowding == Crowding::LowLimit ? "low limit" : "passed on") +
                   ", " + std::to_string(c.free) + " free, " + std::to_string(c.cpus) + " CPUs");
      const ChildRun crowded = run_started(args, home.path(), Start{c.crowding, c.free, c.cpus});
      EXPECT_FALSE(crowded.killed);
      EXPECT_EQ(crowded.status, 0) << crowded.err;
      EXPECT_EQ(crowded.err, "");
      EXPECT_TRUE(crowded.out == plenty.out)
          << count_of(crowded.out, "diagnostics") << " diagnostics, "
          << count_of(crowded.out, "sessions") << " sessions; "
          << first_diagnostic(crowded.out);
    }
  }
}

// A Claude Code line of at least `bytes` bytes made of many small values: the parser's buffers for
// it are several times its size.
std::string many_small_values(std::size_t bytes) {
  std::string line = R"({"type":"assistant","message":{"role":"assistant","content":[)";
  while (line.size() < bytes) line += R"({"type":"text","text":"word"},)";
  return line + R"({"type":"text","text":"end"}]}})";
}

// Eight large reads: the peak resident size on four CPUs stays within 1.5 times the peak on one.
// The workers hold large reads by turns, let go of all they took for one before the next may
// start, and what one frees goes back to the system rather than stay in that worker's arena.
TEST(HelperLimits, PeakMemoryDoesNotGrowWithWorkers) {
  if (kSanitizedAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps freed memory aside";
  constexpr std::size_t kLargeBytes = std::size_t{6} << 20;
  struct Case {
    const char* name;
    std::function<void(const FixtureHome&, int)> write;
    std::vector<std::string> args;
    Crowding crowding = Crowding::None;
    int free = 0;
  };
  const Case cases[] = {
      {"Kiro CLI metadata files of short texts, read whole",
       [](const FixtureHome& home, int i) {
         home.kiro_metadata(
             "k" + std::to_string(i) + ".json",
             testing::kiro_large_metadata_json("big " + std::to_string(i), kLargeBytes));
       },
       {"scan"}},
      {"Kiro CLI metadata files of long texts, read whole",
       [](const FixtureHome& home, int i) {
         home.kiro_metadata(
             "k" + std::to_string(i) + ".json",
             testing::kiro_large_metadata_json("big " + std::to_string(i), 4 * kLargeBytes,
                                               std::string(1000, 'x')));
       },
       {"scan"}},
      {"transcripts whose last line read by the summary is large",
       [](const FixtureHome& home, int i) {
         std::vector<std::string> lines(399, testing::claude_line({.text = "short"}));
         lines.push_back(many_small_values(kLargeBytes));
         lines.push_back(testing::claude_line({.text = "after"}));
         home.claude("p/c" + std::to_string(i) + ".jsonl", lines);
       },
       {"scan"},
       // One descriptor free: the workers wait for it between their files.
       Crowding::LowLimit,
       1},
      {"transcripts whose last line read by search is large",
       [](const FixtureHome& home, int i) {
         std::vector<std::string> lines(7999, testing::claude_line({.text = "short"}));
         lines.push_back(many_small_values(kLargeBytes));
         home.claude("p/c" + std::to_string(i) + ".jsonl", lines);
       },
       {"search", "absent"},
       Crowding::LowLimit,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureHome home;
    for (int i = 0; i < 8; ++i) c.write(home, i);
    const ChildRun one = run_started(c.args, home.path(), Start{c.crowding, c.free, 1});
    const ChildRun four = run_started(c.args, home.path(), Start{c.crowding, c.free, 4});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    ASSERT_EQ(count_of(one.out, "sessions"), c.args[0] == "scan" ? 8u : 0u);
    ASSERT_EQ(count_of(one.out, "diagnostics"), 0u);
    EXPECT_TRUE(four.out == one.out);
    // One large read was held whole.
    EXPECT_GT(one.peak_rss_kib, static_cast<long>(kLargeBytes >> 10));
    EXPECT_LE(four.peak_rss_kib * 2, one.peak_rss_kib * 3)
        << "peak " << four.peak_rss_kib << " KiB on four CPUs, " << one.peak_rss_kib
        << " KiB on one";
  }
}

}  // namespace
}  // namespace sessions
