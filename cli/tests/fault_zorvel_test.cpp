// zorvel under faults: standard descriptors closed, full or without a reader; a host that resets
// the connection in the middle of its answer; JSON nested far past the reader's limit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/fake_host.h"
#include "common/json/reader.h"
#include "common/testing/child.h"
#include "common/testing/environment.h"
#include "common/tests/fault_support.h"

namespace {

using testing_support::Input;
using testing_support::Launch;
using testing_support::Outcome;
using testing_support::Output;
using zorvel_test::FakeHost;

const std::string kZorvel = ZORVEL_BIN_ZORVEL;
const char kPingAnswer[] =
    R"({"ok":true,"result":{"app":"A","version":"1","build":"2","protocol_version":3}})"
    "\n";

Launch zorvel(const std::vector<std::string>& args) {
  Launch l;
  l.program = kZorvel;
  l.args = args;
  // No socket or context of the test's own environment may leak into the run.
  l.env = testing_support::environment_with({}, "ZORVEL_");
  return l;
}

// A broken standard descriptor never ends the process by a signal; where output can still go, it
// is the usual one.
TEST(CliFault, BrokenStandardDescriptors) {
  struct Case {
    const char* name;
    Input input;
    Output output;
    std::vector<std::string> args;  // "--socket <host>" is added in front
    bool needs_host;
    std::vector<int> statuses;  // accepted exit statuses
    const char* out;            // expected standard output when it is a pipe
  };
  const Case cases[] = {
      {"stdin closed",
       Input::Closed,
       Output::Pipe,
       {"ping"},
       true,
       {0},
       "ok  A 1 (build 2)  protocol=3\n"},
      {"stdin closed, json",
       Input::Closed,
       Output::Pipe,
       {"--json", "ping"},
       true,
       {0},
       R"({"app":"A","build":"2","protocol_version":3,"version":"1"})"
       "\n"},
      // A failed write of the result fails the run (its message: FailedWriteOfTheResult).
      {"stdout without reader", Input::Text, Output::GoneReader, {"ping"}, true, {1}, ""},
      {"stdout without reader, json",
       Input::Text,
       Output::GoneReader,
       {"--json", "ping"},
       true,
       {1},
       ""},
      {"stdout full", Input::Text, Output::DevFull, {"--json", "ping"}, true, {1}, ""},
      // The parser ignores failed writes of its help: status 0 all the same.
      {"help to a gone reader", Input::Text, Output::GoneReader, {"--help"}, false, {0}, ""},
      {"help to a full device", Input::Text, Output::DevFull, {"--help"}, false, {0}, ""},
      {"version, stdin and stdout closed", Input::Closed, Output::Closed, {"-V"}, false, {0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host(kPingAnswer);
    ASSERT_TRUE(host.ok());
    std::vector<std::string> args = c.args;
    if (c.needs_host) args.insert(args.begin(), {"--socket", host.path()});
    Launch l = zorvel(args);
    l.input = c.input;
    l.output = c.output;
    const Outcome r = testing_support::run(l);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.killed);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
        << r.status;
    if (c.output == Output::Pipe) {
      EXPECT_EQ(r.out, c.out);
    }
    // A failed run says why in one line with the program's prefix; a successful one is silent.
    if (r.status == 1) {
      EXPECT_TRUE(r.err.starts_with("zorvel: ")) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else if (c.needs_host) {
      EXPECT_EQ(r.err, "");
    }
    if (c.needs_host) {
      const std::optional<std::string> request = host.request();
      ASSERT_TRUE(request.has_value());
      EXPECT_TRUE(json::parse(*request).ok()) << *request;
    }
  }
}

// The result that cannot be written: one line on standard error with the system's error, status
// 1, in both output forms; with standard error closed as well, status 1 all the same.
TEST(CliFault, FailedWriteOfTheResult) {
  struct Case {
    Output output;
    const char* err;
  };
  const Case cases[] = {
      {Output::DevFull,
       "zorvel: could not write the output: No space left on device (os error 28)\n"},
      {Output::GoneReader, "zorvel: could not write the output: Broken pipe (os error 32)\n"},
  };
  for (const Case& c : cases) {
    for (const bool json : {true, false}) {
      SCOPED_TRACE(c.err);
      SCOPED_TRACE(json);
      FakeHost host(kPingAnswer);
      ASSERT_TRUE(host.ok());
      std::vector<std::string> args{"--socket", host.path(), "ping"};
      if (json) args.push_back("--json");
      Launch l = zorvel(args);
      l.output = c.output;
      const Outcome r = testing_support::run(l);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
    }
  }
  FakeHost host(kPingAnswer);
  ASSERT_TRUE(host.ok());
  Launch l = zorvel(
      {"-c", "exec \"$0\" --socket \"$1\" --json ping >/dev/full 2>&-", kZorvel, host.path()});
  l.program = "/bin/sh";
  const Outcome r = testing_support::run(l);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(host.request().has_value());
}

// A host that takes the connection, sends `answer`, and closes while the request is still
// unread in its queue: on a Unix socket the client's next read fails with "connection reset"
// (SO_LINGER 0 asks for the same abortive close).
class ResettingHost {
 public:
  explicit ResettingHost(std::string answer) : answer_(std::move(answer)) {
    path_ = dir_.path("reset.sock");
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 1) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~ResettingHost() {
    // Unblocks an accept that never got a client.
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }
  ResettingHost(const ResettingHost&) = delete;
  ResettingHost& operator=(const ResettingHost&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  void serve() {
    const int conn = ::accept(listen_fd_, nullptr, nullptr);
    if (conn < 0) return;
    // Peek until the whole request line has arrived, reading none of it.
    std::string seen(1 << 16, '\0');
    for (;;) {
      const ssize_t n = ::recv(conn, seen.data(), seen.size(), MSG_PEEK);
      if (n <= 0 || std::memchr(seen.data(), '\n', static_cast<std::size_t>(n)) != nullptr) break;
      ::usleep(1000);
    }
    std::string_view rest = answer_;
    while (!rest.empty()) {
      const ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    linger abort{1, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(conn);
  }

  testing_support::TempTree dir_{"zt.", "/tmp"};
  std::string path_;
  std::string answer_;
  int listen_fd_ = -1;
  std::thread thread_;
};

TEST(CliFault, HostResetsTheConnectionMidResponse) {
  const std::string reset = "zorvel: read error: Connection reset by peer (os error 104)\n";
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"before any byte", ""},
      {"inside a short answer", R"({"ok":true,"res)"},
      {"after several buffers of an unfinished line",
       R"({"ok":true,"result":")" + std::string(100000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResettingHost host(c.answer);
    ASSERT_TRUE(host.ok());
    const Outcome r = testing_support::run(zorvel({"--socket", host.path(), "--json", "ping"}));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, reset);
  }
}

// Nesting far past the reader's 127 levels is refused without exhausting the stack, whether it
// comes from the host or from the command line.
TEST(CliFault, DeepNesting) {
  for (std::size_t depth : {10000u, 1000000u}) {
    SCOPED_TRACE(depth);
    FakeHost host(R"({"ok":true,"result":)" + fault_testing::nested_arrays(depth) + "}\n");
    ASSERT_TRUE(host.ok());
    const Outcome r = testing_support::run(zorvel({"--socket", host.path(), "--json", "ping"}));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zorvel: server returned invalid JSON: "))
        << r.err.substr(0, 200);
  }
  // Raw params nested 10,000 levels: the run goes on and the request that reaches the host is one
  // line of valid JSON.
  FakeHost host(R"({"ok":true,"result":null})"
                "\n");
  ASSERT_TRUE(host.ok());
  const Outcome r =
      testing_support::run(zorvel({"--socket", host.path(), "browser", "raw", "browser.get.text",
                                   "--params", fault_testing::nested_arrays(10000)}));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::optional<std::string> request = host.request();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(request->ends_with("\n"));
  EXPECT_TRUE(json::parse(request->substr(0, request->size() - 1)).ok()) << request->substr(0, 200);
}

}  // namespace
