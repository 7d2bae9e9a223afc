// End-to-end runs of the built zorvel program against a fake host application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/fake_host.h"
#include "common/json/reader.h"
#include "common/testing/child.h"
#include "common/tests/double_texts.h"

namespace {

using zorvel_test::FakeHost;
using zorvel_test::run_zorvel;

// The request prefix when no context variable is set: the three _env members are null and the id
// reads "ID" after without_id. Each case appends its method and params, and members come in byte
// order of their keys.
const std::string kNullEnv =
    R"({"_env":{"context":null,"project_path":null,"qovaspace":null},"id":"ID",)";

// The message for a response line that the reader rejects (the reader's own description).
std::string invalid_json(std::string_view trimmed, std::string_view quoted) {
  json::ReadOptions options;
  // 127 is the depth at which the cases below see reading stop. An object holding 126 nested
  // arrays is 127 levels and is read; 127 arrays make 128 levels and fail.
  options.max_depth = 127;
  return "zorvel: server returned invalid JSON: " +
         json::parse(trimmed, options).error().message() + "; payload was: " + std::string(quoted) +
         "\n";
}

// For example, depth 2 gives "[[]]".
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct ExchangeCase {
  std::string name;
  std::vector<std::string> args;  // "--socket <host>" is added in front
  std::map<std::string, std::string> env;
  // What the fake host writes back after reading the request, byte for byte; some answers
  // deliberately lack a final line feed.
  std::string answer;
  std::string request;  // with the id replaced by "ID", without the line feed
  std::string out;
  std::string err;
  // The program's exit status: 0 on success, 1 when the exchange or the host fails.
  int status;
  // Close makes the host close the connection without writing anything.
  FakeHost::Mode mode = FakeHost::Mode::Answer;
};

TEST(CliExchange, RequestsAnswersAndOutput) {
  // 20000 bytes, longer than the read buffer per its case name, so the response line has to be put
  // together from several reads.
  const std::string big(20000, 'x');
  // The ok member must be the boolean true. "true" as text, false, or an array response is a
  // failure, with "unknown" standing for a missing or non-string code and "(no message)" for a
  // missing message. --json output is compact with keys sorted; human output of whoami is pretty
  // JSON with two-space indents.
  const ExchangeCase cases[] = {
      {"ping human",
       {"ping"},
       {},
       R"({"ok":true,"result":{"app":"A","version":"1","build":"2","protocol_version":3}})"
       "\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "ok  A 1 (build 2)  protocol=3\n",
       "",
       0},
      {"context variables, the empty one counting as absent",
       {"--json", "whoami"},
       {{"ZORVEL_CONTEXT", "terminal"}, {"ZORVEL_QOVASPACE", ""}, {"ZORVEL_PROJECT_PATH", "/p q"}},
       R"({"ok":true,"result":{"b":1,"a":[true,null]}})"
       "\n",
       R"({"_env":{"context":"terminal","project_path":"/p q","qovaspace":null},"id":"ID","method":"whoami","params":{}})",
       R"({"a":[true,null],"b":1})"
       "\n",
       "",
       0},
      {"a context variable that is not UTF-8 counts as absent",
       {"--json", "ping"},
       {{"ZORVEL_CONTEXT", "\xff"}, {"ZORVEL_PROJECT_PATH", " "}},
       R"({"ok":true})",
       R"({"_env":{"context":null,"project_path":" ","qovaspace":null},"id":"ID","method":"ping","params":{}})",
       "null\n",
       "",
       0},
      {"whoami pretty",
       {"whoami"},
       {},
       R"({"ok":true,"result":{"b":{},"a":[1.5,"t"]}})",
       kNullEnv + R"("method":"whoami","params":{}})",
       "{\n  \"a\": [\n    1.5,\n    \"t\"\n  ],\n  \"b\": {}\n}\n",
       "",
       0},
      {"help without METHOD leaves the member out",
       {"help", "--json"},
       {},
       R"({"ok":true})",
       kNullEnv + R"("method":"help","params":{}})",
       "null\n",
       "",
       0},
      {"help with METHOD",
       {"--json", "help", "shelf.add"},
       {},
       R"({"ok":true,"result":1})",
       kNullEnv + R"("method":"help","params":{"method":"shelf.add"}})",
       "1\n",
       "",
       0},
      {"help with an empty METHOD",
       {"--json", "help", ""},
       {},
       R"({"ok":true,"result":1})",
       kNullEnv + R"("method":"help","params":{"method":""}})",
       "1\n",
       "",
       0},
      {"ok true wins over an error member",
       {"--json", "ping"},
       {},
       R"({"error":{"code":"E","message":"m"},"ok":true,"result":5})",
       kNullEnv + R"("method":"ping","params":{}})",
       "5\n",
       "",
       0},
      {"host error, also with --json",
       {"--json", "ping"},
       {},
       R"({"ok":false,"error":{"code":"E1","message":"no such terminal"}})"
       "\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       "zorvel: E1: no such terminal\n",
       1},
      {"ok as text",
       {"ping"},
       {},
       R"({"ok":"true","result":1})",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       "zorvel: unknown: (no message)\n",
       1},
      {"numeric code, no message",
       {"ping"},
       {},
       R"({"ok":false,"error":{"code":404}})",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       "zorvel: unknown: (no message)\n",
       1},
      {"array response",
       {"ping"},
       {},
       "[1,2]\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       "zorvel: unknown: (no message)\n",
       1},
      {"no line feed at the end of the stream",
       {"--json", "ping"},
       {},
       R"({"ok":true,"result":{"z":1,"a":2}})",
       kNullEnv + R"("method":"ping","params":{}})",
       "{\"a\":2,\"z\":1}\n",
       "",
       0},
      {"a line longer than the read buffer",
       {"--json", "ping"},
       {},
       R"({"ok":true,"result":")" + big + "\"}\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "\"" + big + "\"\n",
       "",
       0},
      {"a second line is ignored",
       {"--json", "ping"},
       {},
       "{\"ok\":true,\"result\":2}\n{garbage\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "2\n",
       "",
       0},
      {"127 levels are read",
       {"--json", "ping"},
       {},
       R"({"ok":true,"result":)" + nested_arrays(126) + "}\n",
       kNullEnv + R"("method":"ping","params":{}})",
       nested_arrays(126) + "\n",
       "",
       0},
      {"a 128th level is invalid",
       {"--json", "ping"},
       {},
       R"({"ok":true,"result":)" + nested_arrays(127) + "}\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       invalid_json(R"({"ok":true,"result":)" + nested_arrays(127) + "}",
                    "\"{\\\"ok\\\":true,\\\"result\\\":" + nested_arrays(127) + "}\\n\""),
       1},
      {"only a line feed",
       {"ping"},
       {},
       "\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       invalid_json("", R"("\n")"),
       1},
      {"invalid JSON payload is quoted with its line feed",
       {"ping"},
       {},
       "{'a'\t\"\\\r\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       invalid_json("{'a'\t\"\\", R"("{'a'\t\"\\\r\n")"),
       1},
      {"invalid UTF-8",
       {"ping"},
       {},
       "{\"ok\":true,\"result\":\"\xff\"}\n",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       "zorvel: read error: stream did not contain valid UTF-8\n",
       1},
      {"closed without an answer",
       {"ping"},
       {},
       "",
       kNullEnv + R"("method":"ping","params":{}})",
       "",
       "zorvel: server closed connection without response\n",
       1,
       FakeHost::Mode::Close},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh host, so request() holds only this run's line.
    FakeHost host(c.answer, c.mode);
    ASSERT_TRUE(host.ok());
    std::vector<std::string> args = {"--socket", host.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing_support::Outcome r = run_zorvel(args, c.env);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    const std::optional<std::string> request = host.request();
    ASSERT_TRUE(request.has_value());
    // The request is one line ending in exactly one line feed; without_id swaps the random id for
    // "ID" before comparing.
    EXPECT_EQ(zorvel_test::without_id(*request), c.request + "\n");
    // The id must look like a version-4 UUID.
    EXPECT_TRUE(zorvel_test::has_v4_id(*request)) << *request;
  }
}

// Both runs send the same method and environment, so the lines can differ only in their ids.
TEST(CliExchange, RequestIdsDifferBetweenRuns) {
  std::string first;
  for (int i = 0; i < 2; ++i) {
    FakeHost host(R"({"ok":true})");
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(run_zorvel({"--socket", host.path(), "ping"}).status, 0);
    const std::string line = host.request().value_or("");
    ASSERT_TRUE(zorvel_test::has_v4_id(line)) << line;
    if (i == 0) {
      first = line;
    } else {
      EXPECT_NE(first, line);
    }
  }
}

// Where the request goes: --socket (the deepest wins), ZORVEL_SOCKET, or the default path.
TEST(CliExchange, SocketPathResolution) {
  // Nothing exists at this path, so a run that picked it would fail to connect.
  const std::string none = "/nonexistent/zorvel.sock";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  // In order: a --socket after the subcommand beats one before it; ZORVEL_SOCKET is used even with
  // HOME pointing nowhere; --socket beats ZORVEL_SOCKET; HOME may be absent when ZORVEL_SOCKET is
  // set.
  const Case cases[] = {
      {{"--json", "--socket", none, "ping", "--socket", "HOST"}, {}},
      {{"--json", "ping"}, {{"ZORVEL_SOCKET", "HOST"}, {"HOME", "/nonexistent"}}},
      {{"--json", "--socket", "HOST", "ping"}, {{"ZORVEL_SOCKET", none}}},
      {{"--json", "ping"}, {{"ZORVEL_SOCKET", "HOST"}}},  // HOME absent is never needed
  };
  for (const Case& c : cases) {
    FakeHost h(R"({"ok":true,"result":"reached"})");
    ASSERT_TRUE(h.ok());
    std::vector<std::string> args = c.args;
    // "HOST" stands for the fake host's path, which is only known once it is listening; it is
    // replaced in the arguments and the environment values.
    for (std::string& a : args) {
      if (a == "HOST") a = h.path();
    }
    std::map<std::string, std::string> env = c.env;
    for (auto& [k, v] : env) {
      if (v == "HOST") v = h.path();
    }
    const testing_support::Outcome r = run_zorvel(args, env);
    // Output of "reached" proves that this host, and not the nonexistent path, got the request.
    EXPECT_EQ(r.out, "\"reached\"\n") << args[1] << " " << r.err;
    EXPECT_EQ(r.status, 0);
  }

  // The default path, as shown in the connect failure.
  struct Failure {
    std::map<std::string, std::string> env;
    std::string err;
  };
  const std::string hint = " (is Zorvel running and Agent CLI enabled?)\n";
  // A trailing "/" in HOME is not doubled, an empty ZORVEL_SOCKET is ignored, a bundle id with a
  // slash adds folders and an absolute one replaces the whole prefix. An empty HOME gives a
  // relative path, and non-UTF-8 values are ignored, so the socket falls to the default path and
  // the id to the built-in one.
  const Failure failures[] = {
      {{{"HOME", "/h"}, {"ZORVEL_BUNDLE_ID", "ID"}},
       "zorvel: could not connect to /h/Library/Application Support/ID/zorvel.sock: No such file "
       "or directory (os error 2)" +
           hint},
      {{{"HOME", "/h/"}, {"ZORVEL_BUNDLE_ID", "a/b"}, {"ZORVEL_SOCKET", ""}},
       "zorvel: could not connect to /h/Library/Application Support/a/b/zorvel.sock: No such "
       "file or directory (os error 2)" +
           hint},
      {{{"HOME", "/h"}, {"ZORVEL_BUNDLE_ID", "/abs"}},
       "zorvel: could not connect to /abs/zorvel.sock: No such file or directory (os error 2)" +
           hint},
      // The test binary does not sit in a bundle: the built-in identifier is used.
      {{{"HOME", ""}},
       "zorvel: could not connect to Library/Application Support/com.zorvelqovas.app/"
       "zorvel.sock: No such file or directory (os error 2)" +
           hint},
      {{{"HOME", "/h"}, {"ZORVEL_SOCKET", "/nope\xff"}, {"ZORVEL_BUNDLE_ID", "\xff"}},
       "zorvel: could not connect to /h/Library/Application Support/com.zorvelqovas.app/"
       "zorvel.sock: No such file or directory (os error 2)" +
           hint},
      {{}, "zorvel: HOME not set; cannot resolve default socket path\n"},
      {{{"HOME", "/h\xff"}, {"ZORVEL_BUNDLE_ID", "ID"}},
       "zorvel: HOME not set; cannot resolve default socket path\n"},
  };
  for (const Failure& f : failures) {
    // No --socket here, so every failure comes from the default path or from HOME.
    const testing_support::Outcome r = run_zorvel({"ping"}, f.env);
    EXPECT_EQ(r.err, f.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(CliExchange, ConnectFailures) {
  const std::string hint = " (is Zorvel running and Agent CLI enabled?)\n";
  // 5 bytes of "/tmp/" plus 99 make 104, which is rejected before connecting; 103 bytes is
  // attempted and fails with ENOENT.
  const std::string long_path = "/tmp/" + std::string(99, 'x');  // 104 bytes
  const std::string ok_length = "/tmp/" + std::string(98, 'x');  // 103 bytes: tried
  struct Case {
    std::string socket;
    std::string err;
  };
  const Case cases[] = {
      {long_path,
       "zorvel: could not connect to " + long_path + ": path must be shorter than SUN_LEN" + hint},
      {ok_length, "zorvel: could not connect to " + ok_length +
                      ": No such file or directory (os error 2)" + hint},
      {"/tmp/\xff.sock",
       "zorvel: could not connect to /tmp/\xEF\xBF\xBD.sock: No such file or "
       "directory (os error 2)" +
           hint},
  };
  for (const Case& c : cases) {
    const testing_support::Outcome r = run_zorvel({"ping", "--socket", c.socket});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }

  // A socket file that nobody listens on.
  const testing_support::TempTree dir("zt.", "/tmp");
  const std::string stale = dir.path("stale.sock");
  // Binding creates the socket file; closing it without ever listening leaves a file nobody
  // accepts on, so connect gets ECONNREFUSED.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // size() + 1 copies the terminating NUL as well.
  std::memcpy(addr.sun_path, stale.c_str(), stale.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  const testing_support::Outcome r = run_zorvel({"--socket", stale, "ping"});
  EXPECT_EQ(r.err, "zorvel: could not connect to " + stale + ": Connection refused (os error " +
                       std::to_string(ECONNREFUSED) + ")" + hint);
  EXPECT_EQ(r.status, 1);
}

// The command line is checked before anything else: no socket is touched, nothing is printed on
// stdout.
TEST(CliExchange, CommandLineErrorsSendNothing) {
  // The host stays up so the final check can show that none of these runs sent it anything.
  FakeHost host(R"({"ok":true})");
  ASSERT_TRUE(host.ok());
  // All of these are usage errors: an empty --socket, an extra positional, -V after the
  // subcommand, a group with no subcommand or with "help" under it, --json with no subcommand,
  // --socket given twice under ping, the wrong case "Ping", and two METHODs. Each must exit with
  // status 2 and print nothing on stdout.
  const std::vector<std::vector<std::string>> lines = {
      {"--socket", "", "ping"},
      {"ping", "--socket="},
      {"--socket", host.path(), "ping", "extra"},
      {"--socket", host.path(), "ping", "-V"},
      {"--socket", host.path(), "shelf"},
      {"--socket", host.path(), "shelf", "help"},
      {"--socket", host.path(), "--json"},
      {"--socket", host.path(), "ping", "--socket", "/a", "--socket", "/b"},
      {"--socket", host.path(), "Ping"},
      {"--socket", host.path(), "help", "a", "b"},
  };
  for (const auto& args : lines) {
    const testing_support::Outcome r = run_zorvel(args, {{"HOME", "/h"}});
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_FALSE(r.err.empty()) << args.back();
  }
  // --help and -V are not errors: they print on stdout and exit 0. A bare run prints the help on
  // stderr with status 2.
  const testing_support::Outcome help = run_zorvel({"--socket", host.path(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Zorvel IDE agent CLI\n")) << help.out;
  EXPECT_EQ(help.err, "");
  const testing_support::Outcome version = run_zorvel({"-V"});
  EXPECT_EQ(version.out, "zorvel 0.1.0\n");
  EXPECT_EQ(version.status, 0);
  const testing_support::Outcome bare = run_zorvel({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_TRUE(bare.err.starts_with("Zorvel IDE agent CLI\n")) << bare.err;
  EXPECT_EQ(bare.out, "");
  EXPECT_FALSE(host.request().has_value());
}

// Doubles of a result come out in their one text, compact with --json and in pretty JSON.
TEST(CliExchange, DoublesInTheirOneText) {
  std::string literals;
  std::string compact;
  std::string pretty;
  // literal is the double as the host sends it and text is how it must come back. The rows are
  // joined into one array, inline for compact output and one per line with a two-space indent for
  // pretty output.
  for (const json_testing::DoubleText& row : json_testing::kDoubleTexts) {
    literals += std::string(literals.empty() ? "" : ",") + row.literal;
    compact += std::string(compact.empty() ? "" : ",") + row.text;
    pretty += std::string(pretty.empty() ? "\n  " : ",\n  ") + row.text;
  }
  const std::string answer = R"({"ok":true,"result":[)" + literals + "]}\n";
  for (const bool as_json : {true, false}) {
    FakeHost host(answer);
    ASSERT_TRUE(host.ok());
    std::vector<std::string> args{"--socket", host.path(), "whoami"};
    if (as_json) args.push_back("--json");
    const testing_support::Outcome r = run_zorvel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, as_json ? "[" + compact + "]\n" : "[" + pretty + "\n]\n");
  }
}

TEST(CliExchange, ClosedStdoutStillSucceeds) {
  FakeHost host(R"({"ok":true,"result":{"app":"A"}})");
  ASSERT_TRUE(host.ok());
  // With the child's stdout closed, the expectations require status 0 and an empty stderr; the
  // closed output does not turn a successful exchange into a failure.
  const testing_support::Outcome r =
      run_zorvel({"--socket", host.path(), "ping"}, {}, testing_support::Output::Closed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Waits the whole 30-second read time-out: run only under the "slow" label.
TEST(CliExchangeSlow, DISABLED_SilentHostTimesOut) {
  // Silent makes the host accept and then never answer, so only the client's read time-out ends
  // the run. The DISABLED_ prefix keeps gtest from running it unless disabled tests are asked for.
  FakeHost host("", FakeHost::Mode::Silent);
  ASSERT_TRUE(host.ok());
  const testing_support::Outcome r = run_zorvel({"--socket", host.path(), "ping"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The time-out surfaces as the system's EAGAIN text.
  EXPECT_TRUE(r.err.starts_with("zorvel: read error: Resource temporarily unavailable (os error "))
      << r.err;
}

}  // namespace
