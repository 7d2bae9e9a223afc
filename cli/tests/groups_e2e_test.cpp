// End-to-end runs of the built zorvel program for the eight command groups: a request line as the
// host receives it and the human rendering of an answer for each group, plus the group
// conventions (bare group, "help" after a group) that must send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/fake_host.h"
#include "common/testing/child.h"

namespace {

using zorvel_test::FakeHost;
using zorvel_test::run_zorvel;
using zorvel_test::without_id;

struct Case {
  std::vector<std::string> args;  // after "--socket <host>"
  std::string method;
  std::string params;  // compact JSON as it must arrive
  std::string result;  // the "result" member of the answer
  std::string out;     // what the run prints on stdout
};

void expect_runs(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " [" + a + "]";
    SCOPED_TRACE(line);
    FakeHost host(R"({"ok":true,"result":)" + c.result + "}\n");
    ASSERT_TRUE(host.ok());
    std::vector<std::string> args{"--socket", host.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing_support::Outcome run = run_zorvel(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
    std::optional<std::string> request = host.request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(
        without_id(*request),
        R"({"_env":{"context":null,"project_path":null,"qovaspace":null},"id":"ID","method":")" +
            c.method + R"(","params":)" + c.params + "}\n");
  }
}

// One run per group, for the wiring from the command line to the request line and from the
// answer to the output; the permutations of each group's requests and renderings are in the
// in-process tables (groups_requests_test, groups_render_test).
TEST(GroupsEndToEnd, OneRunPerGroup) {
  expect_runs({
      {{"shelf", "add", "docs/plan.md", "--select"},
       "shelf.add",
       R"({"path":"docs/plan.md","select":true})",
       R"({"added":true,"path":"/w/docs/plan.md","kind":"file","selected":true})",
       "added: /w/docs/plan.md [file] (selected)\n"},
      {{"file", "open", "a.cpp", "--column", "2"},
       "file.open",
       R"({"column":2,"line":null,"path":"a.cpp"})",
       R"({"path":"/w/a.cpp","line":12})",
       "opened: /w/a.cpp:12\n"},
      {{"shortcut", "add", "--command", "make", "--name", "Build"},
       "shortcut.add",
       R"({"command":"make","launch_behavior":"newPermanentTerminal","name":"Build","scope":"qovaspace"})",
       R"({"scope":"qovaspace","name":"Build"})",
       "added [qovaspace]: Build\n"},
      // No rendering of its own: the dispatch's pretty JSON.
      {{"qovaspace", "list-projects"},
       "qovaspace.listProjects",
       "{}",
       R"({"active":[],"parked":["/p"]})",
       "{\n  \"active\": [],\n  \"parked\": [\n    \"/p\"\n  ]\n}\n"},
      {{"terminal", "wait", "--wait-exit", "--timeout", "601"},
       "terminal.wait",
       R"({"exit":true,"terminal_id":null,"text":null,"timeout":601})",
       R"({"matched":true,"exit_code":-1})",
       "exited: -1\n"},
      // raw: the method is sent as given, the params as the value the text holds, and the
      // rendering follows the method name.
      {{"browser", "raw", "todo.list", "--params", R"({"status":"all","b":[1]})"},
       "todo.list",
       R"({"b":[1],"status":"all"})",
       R"({"todos":[{"id":"t1","title":"x","status":"completed"}]})",
       "[x] t1  x\n"},
      {{"comments", "add", "--file", "docs/plan.md", "--line", "10", "--comment", "Check this"},
       "comments.add",
       R"({"body":"Check this","end_column":null,"end_line":10,"file":"docs/plan.md","parent_id":null,"start_column":1,"start_line":10})",
       R"({"id":"c1"})",
       "created: c1\n"},
      // The nested group.
      {{"todo", "message", "add", "t1", "--text", "**note**"},
       "todo.message.add",
       R"({"id":"t1","text":"**note**"})",
       R"({"id":"m1"})",
       "message added: m1\n"},
  });
}

// With --json a group command prints the result as one compact line, not its rendering.
TEST(GroupsEndToEnd, JsonOutputBypassesTheRendering) {
  FakeHost host(R"({"ok":true,"result":{"todos":[],"b":1}})"
                "\n");
  ASSERT_TRUE(host.ok());
  testing_support::Outcome run = run_zorvel({"todo", "list", "--json", "--socket", host.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"b\":1,\"todos\":[]}\n");
}

// Command lines that end in the parser: status 2, text on stderr, and no connection at all.
TEST(GroupsEndToEnd, ParserEndsTheRunBeforeAnythingIsSent) {
  struct Refusal {
    std::vector<std::string> args;
    std::string err_has;
  };
  const std::vector<Refusal> cases{
      {{"shelf"}, "Add a file or folder to the shelf"},
      {{"todo", "message"}, "Append a markdown message to a todo's thread"},
      {{"comments", "help"}, "help"},
      {{"terminal", "send", "x"}, "--terminal-id"},
      {{"browser", "snapshot", "b", "--max-depth", "2.5"}, "2.5"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    FakeHost host(R"({"ok":true})"
                  "\n");
    ASSERT_TRUE(host.ok());
    std::vector<std::string> args{"--socket", host.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing_support::Outcome run = run_zorvel(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    EXPECT_FALSE(host.request().has_value());
  }
}

}  // namespace
