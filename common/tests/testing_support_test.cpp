// The pieces every folder's tests stand on: running a program (its descriptors, its environment,
// the deadline), removing temporary trees, and environment guards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/testing/child.h"
#include "common/testing/environment.h"
#include "common/testing/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Input;
using testing_support::Launch;
using testing_support::Outcome;
using testing_support::Output;

Launch shell(const std::string& script) {
  Launch l;
  l.program = "sh";
  l.args = {"-c", script};
  return l;
}

// The outcome of run(launch), or nothing when the run has not returned within `seconds`: a runner
// that hangs fails the test instead of stalling it (its thread is left behind).
std::optional<Outcome> run_within(const Launch& launch, int seconds) {
  auto done = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = done->get_future();
  std::thread([launch, done] { done->set_value(testing_support::run(launch)); }).detach();
  if (outcome.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    return std::nullopt;
  }
  return outcome.get();
}

// A program that never ends is killed at the deadline and reported so, also one that has closed
// all its pipes first; the run returns instead of waiting for it.
TEST(TestingChild, DeadlineKillsAndReports) {
  for (const char* script : {"exec sleep 40", "exec >&- 2>&-; exec sleep 40"}) {
    SCOPED_TRACE(script);
    Launch l = shell(script);
    l.guard_seconds = 1;
    const std::optional<Outcome> r = run_within(l, 30);
    ASSERT_TRUE(r.has_value()) << "the run did not return at its deadline";
    EXPECT_TRUE(r->killed);
    EXPECT_EQ(r->status, -1);
    EXPECT_EQ(r->signal, SIGKILL);
  }
}

// Input far larger than a pipe holds goes in whole while output as large comes back, on both
// outputs apart; the exit status and an ending signal are told apart.
TEST(TestingChild, FeedsAndCollectsLargeTextsAndTellsHowItEnded) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\n";
  Launch l = shell("tee /dev/stderr; echo done >&2; exit 3");
  l.input_text = text;
  Outcome r = testing_support::run(l);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out.size(), text.size());
  EXPECT_TRUE(r.out == text);
  EXPECT_TRUE(r.err == text + "done\n");

  r = testing_support::run(shell("kill -TERM $$"));
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGTERM);

  l = shell("true");
  l.program = "/nonexistent/program";
  r = testing_support::run(l);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, 0);
}

// Each way of setting up the standard descriptors reaches the program.
TEST(TestingChild, StandardDescriptorsAsAsked) {
  struct Case {
    const char* program;
    Input input;
    Output output;
    int status;
    std::string out;
    std::string err_has;  // what the program says about its descriptor (empty: nothing at all)
  };
  const Case cases[] = {
      {"cat", Input::Text, Output::Pipe, 0, "given", ""},
      {"cat", Input::Null, Output::Pipe, 0, "", ""},
      {"cat", Input::Closed, Output::Pipe, 1, "", "Bad file descriptor"},
      {"printf", Input::Null, Output::DevFull, 1, "", "No space left on device"},
      {"printf", Input::Null, Output::Closed, 1, "", "Bad file descriptor"},
      {"printf", Input::Null, Output::GoneReader, 1, "", "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + std::to_string(static_cast<int>(c.input)) + " " +
                 std::to_string(static_cast<int>(c.output)));
    Launch l;
    l.program = c.program;
    if (std::string(c.program) == "printf") l.args = {"x"};
    l.input = c.input;
    l.input_text = "given";
    l.output = c.output;
    const Outcome r = testing_support::run(l);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.err_has.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
  }
}

// The environment is the test's own, or exactly the one given; the working folder is the one
// given.
TEST(TestingChild, EnvironmentAndWorkingFolder) {
  const testing_support::ScopedEnv own("ZORVEL_TESTING_OWN", "own value");
  const testing_support::ScopedEnv dropped("ZORVEL_TESTING_DROPPED", "x");
  Launch l;
  l.program = "env";
  Outcome r = testing_support::run(l);
  EXPECT_NE(("\n" + r.out).find("\nZORVEL_TESTING_OWN=own value\n"), std::string::npos);

  l.env = std::map<std::string, std::string>{{"A", "1"}, {"B", "two words"}};
  r = testing_support::run(l);
  EXPECT_EQ(r.out, "A=1\nB=two words\n");

  l.env = testing_support::environment_with({{"A", "1"}}, "ZORVEL_TESTING_D");
  r = testing_support::run(l);
  EXPECT_NE(("\n" + r.out).find("\nZORVEL_TESTING_OWN=own value\n"), std::string::npos);
  EXPECT_NE(("\n" + r.out).find("\nA=1\n"), std::string::npos);
  EXPECT_EQ(r.out.find("ZORVEL_TESTING_DROPPED"), std::string::npos);

  const testing_support::TempTree tree("zorvel-cwd-");
  l = shell("pwd -P");
  l.cwd = tree.root();
  r = testing_support::run(l);
  EXPECT_EQ(r.out, fs::canonical(tree.root()).string() + "\n");
}

// A tree deeper than a path can be long, with folders and files whose permissions were taken
// away, goes whole; what its links point to outside it stays.
TEST(TestingTempTree, RemovedWholeWithoutFollowingLinks) {
  const testing_support::TempTree outside("zorvel-outside-");
  const std::string kept = outside.add("kept/file.txt", "x");
  std::string root;
  {
    const testing_support::TempTree tree("zorvel-removed-");
    root = tree.root();
    const std::string top = tree.add("a/");
    EXPECT_EQ(top, root + "/a");
    EXPECT_TRUE(fs::is_directory(top));
    // Made one level at a time through descriptors: the whole path is longer than any call takes.
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(120, 'd');
    for (int level = 0; level < 40 && fd >= 0; ++level) {
      EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::symlinkat(outside.root().c_str(), fd, "to-outside"), 0);
    EXPECT_EQ(::symlinkat(kept.c_str(), fd, "to-kept"), 0);
    EXPECT_EQ(::mkdirat(fd, "closed", 0755), 0);
    EXPECT_EQ(::close(::openat(fd, "closed/file", O_WRONLY | O_CREAT | O_CLOEXEC, 0)), 0);
    EXPECT_EQ(::fchmodat(fd, "closed", 0, 0), 0);
    ::close(fd);
    tree.link("a/link-out", outside.root());
    tree.add("b/locked/file", "y");
    ASSERT_EQ(::chmod(tree.path("b/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tree.path("b").c_str(), 0500), 0);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::is_directory(outside.path("kept")));
}

// A guard gives the variable back its value, or its absence, whatever the test set meanwhile.
TEST(TestingEnvironment, GuardRestoresValueOrAbsence) {
  const char* name = "ZORVEL_TESTING_GUARDED";
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("old")}) {
    for (const std::optional<std::string>& during :
         {std::optional<std::string>(), std::optional<std::string>("new")}) {
      if (before) {
        ::setenv(name, before->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
      {
        const testing_support::ScopedEnv guard(name, during);
        const char* now = ::getenv(name);
        EXPECT_EQ(now != nullptr ? std::optional<std::string>(now) : std::nullopt, during);
        ::setenv(name, "changed by the test", 1);
      }
      const char* after = ::getenv(name);
      EXPECT_EQ(after != nullptr ? std::optional<std::string>(after) : std::nullopt, before);
    }
  }
  ::unsetenv(name);
}

}  // namespace
