// End-to-end runs of the built zorvel program for the eight command groups: each subcommand's
// request line as the host receives it and the human rendering of an answer, plus the group
// conventions (bare group, "help" after a group) that must send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/fake_host.h"

namespace {

using zorvel_test::FakeHost;
using zorvel_test::run_program;
using zorvel_test::without_id;

const std::string kZorvel = ZORVEL_BIN_ZORVEL;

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
    zorvel_test::RunResult run = run_program(kZorvel, args);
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

TEST(GroupsEndToEnd, ShelfAndFile) {
  expect_runs({
      {{"shelf", "add", "docs/plan.md", "--select"},
       "shelf.add",
       R"({"path":"docs/plan.md","select":true})",
       R"({"added":true,"path":"/w/docs/plan.md","kind":"file","selected":true})",
       "added: /w/docs/plan.md [file] (selected)\n"},
      {{"shelf", "list"},
       "shelf.list",
       "{}",
       R"({"items":[{"selected":true,"kind":"file","path":"a"},{"kind":"folder","path":"b","exists":false}]})",
       "* [file] a\n  [folder] b  (missing)\n"},
      {{"shelf", "remove", "a"},
       "shelf.remove",
       R"({"path":"a"})",
       R"({"removed":false})",
       "not in shelf\n"},
      {{"file", "open", "a.cpp", "--column", "2"},
       "file.open",
       R"({"column":2,"line":null,"path":"a.cpp"})",
       R"({"path":"/w/a.cpp","line":12})",
       "opened: /w/a.cpp:12\n"},
  });
}

TEST(GroupsEndToEnd, ShortcutAndQovaSpace) {
  expect_runs({
      {{"shortcut", "list"},
       "shortcut.list",
       "{}",
       R"({"shortcuts":[{"scope":"project","name":"Build","command":"make"}]})",
       "  [project] Build: make\n"},
      {{"shortcut", "add", "--command", "make", "--name", "Build"},
       "shortcut.add",
       R"({"command":"make","launch_behavior":"newPermanentTerminal","name":"Build","scope":"qovaspace"})",
       R"({"scope":"qovaspace","name":"Build"})",
       "added [qovaspace]: Build\n"},
      {{"shortcut", "remove", "u1"},
       "shortcut.remove",
       R"({"id":"u1"})",
       R"({"removed":true})",
       "removed\n"},
      {{"qovaspace", "add-project", "p"},
       "qovaspace.addProject",
       R"({"path":"p"})",
       R"({"ok":true})",
       "{\n  \"ok\": true\n}\n"},
      {{"qovaspace", "remove-project", "p"},
       "qovaspace.removeProject",
       R"({"path":"p"})",
       "null",
       "null\n"},
      {{"qovaspace", "park-project", "p"},
       "qovaspace.parkProject",
       R"({"path":"p"})",
       "[]",
       "[]\n"},
      {{"qovaspace", "activate-project", "p"},
       "qovaspace.activateProject",
       R"({"path":"p"})",
       R"("done")",
       "\"done\"\n"},
      {{"qovaspace", "list-projects"},
       "qovaspace.listProjects",
       "{}",
       R"({"active":[],"parked":["/p"]})",
       "{\n  \"active\": [],\n  \"parked\": [\n    \"/p\"\n  ]\n}\n"},
  });
}

TEST(GroupsEndToEnd, Terminal) {
  expect_runs({
      {{"terminal", "list"},
       "terminal.list",
       "{}",
       R"({"terminals":[{"focused":true,"is_caller":true,"terminal_id":"t1","title":"zsh","cwd":"/w"}]})",
       "*@ t1  zsh  /w\n"},
      {{"terminal", "create", "--name", "T"},
       "terminal.create",
       R"({"cwd":null,"name":"T"})",
       R"({"terminal_id":"t2"})",
       "created: t2\n"},
      {{"terminal", "send", "echo hi", "--terminal-id", "t1", "--submit"},
       "terminal.send",
       R"({"submit":true,"terminal_id":"t1","text":"echo hi"})",
       "null",
       "ok\n"},
      {{"terminal", "send-key", "Ctrl+C", "--terminal-id", "t1"},
       "terminal.send_key",
       R"({"key":"Ctrl+C","terminal_id":"t1"})",
       "{}",
       "ok\n"},
      {{"terminal", "close", "--terminal-id", "t1"},
       "terminal.close",
       R"({"terminal_id":"t1"})",
       "{}",
       "ok\n"},
      {{"terminal", "wait", "--wait-exit", "--timeout", "601"},
       "terminal.wait",
       R"({"exit":true,"terminal_id":null,"text":null,"timeout":601})",
       R"({"matched":true,"exit_code":-1})",
       "exited: -1\n"},
  });
}

TEST(GroupsEndToEnd, Browser) {
  expect_runs({
      {{"browser", "list"},
       "browser.list",
       R"({"query":"","scope":"project"})",
       R"({"tabs":[{"browser_id":"b1","title":"T","url":"u"}]})",
       "b1  T  u\n"},
      {{"browser", "open"},
       "browser.open",
       R"({"url":""})",
       R"({"browser_id":"b2"})",
       "opened: b2\n"},
      {{"browser", "close", "b1"}, "browser.close", R"({"browser_id":"b1"})", "null", "closed\n"},
      {{"browser", "navigate", "b1", "https://x"},
       "browser.navigate",
       R"({"browser_id":"b1","url":"https://x"})",
       "{}",
       "OK\n"},
      {{"browser", "back", "b1"}, "browser.back", R"({"browser_id":"b1"})", "{}", "OK\n"},
      {{"browser", "forward", "b1"}, "browser.forward", R"({"browser_id":"b1"})", "{}", "OK\n"},
      {{"browser", "reload", "b1"}, "browser.reload", R"({"browser_id":"b1"})", "{}", "OK\n"},
      {{"browser", "url", "b1"},
       "browser.url.get",
       R"({"browser_id":"b1"})",
       R"({"url":"https://x/"})",
       "https://x/\n"},
      {{"browser", "title", "b1"},
       "browser.get.title",
       R"({"browser_id":"b1"})",
       R"({"title":"Docs"})",
       "Docs\n"},
      {{"browser", "click", "b1", "--selector", "#go"},
       "browser.click",
       R"({"browser_id":"b1","selector":"#go"})",
       "{}",
       "OK\n"},
      {{"browser", "fill", "b1", "--selector", "#q", "--text", "x"},
       "browser.fill",
       R"({"browser_id":"b1","selector":"#q","text":"x"})",
       "{}",
       "OK\n"},
      {{"browser", "type", "b1", "--selector", "#q", "--text", "hi"},
       "browser.type",
       R"({"browser_id":"b1","selector":"#q","text":"hi"})",
       "{}",
       "OK\n"},
      {{"browser", "press", "b1", "Enter"},
       "browser.press",
       R"({"browser_id":"b1","key":"Enter"})",
       "{}",
       "OK\n"},
      {{"browser", "snapshot", "b1"},
       "browser.snapshot",
       R"({"browser_id":"b1","max_depth":null})",
       R"({"snapshot":"- doc"})",
       "- doc\n"},
      {{"browser", "eval", "b1", "1+1"},
       "browser.eval",
       R"({"browser_id":"b1","script":"1+1"})",
       R"({"value":{"n":2}})",
       "{\n  \"n\": 2\n}\n"},
      {{"browser", "wait", "b1", "--url-contains", "done"},
       "browser.wait",
       R"({"browser_id":"b1","selector":null,"text_contains":null,"timeout":5000,"url_contains":"done"})",
       "{}",
       "OK\n"},
      {{"browser", "screenshot", "b1", "--full-page"},
       "browser.screenshot",
       R"({"browser_id":"b1","full_page":true})",
       R"({"size":1234})",
       "screenshot captured (1234 bytes)\n"},
      // raw: the method is sent as given, the params as the value the text holds, and the
      // rendering follows the method name.
      {{"browser", "raw", "todo.list", "--params", R"({"status":"all","b":[1]})"},
       "todo.list",
       R"({"b":[1],"status":"all"})",
       R"({"todos":[{"id":"t1","title":"x","status":"completed"}]})",
       "[x] t1  x\n"},
      {{"browser", "raw", "browser.get.text", "--params", "[1,"},
       "browser.get.text",
       "{}",
       R"({"text":"hello"})",
       "OK\n"},
      {{"browser", "raw", "custom.method", "--params", "null"},
       "custom.method",
       "null",
       "7",
       "7\n"},
  });
}

TEST(GroupsEndToEnd, Comments) {
  expect_runs({
      {{"comments", "add", "--file", "docs/plan.md", "--line", "10", "--comment", "Check this"},
       "comments.add",
       R"({"body":"Check this","end_column":null,"end_line":10,"file":"docs/plan.md","parent_id":null,"start_column":1,"start_line":10})",
       R"({"id":"c1"})",
       "created: c1\n"},
      {{"comments", "list", "--file", "a.md"},
       "comments.list",
       R"({"file":"a.md","status":"active"})",
       R"({"comments":[{"id":"c1","filePath":"a.md","anchor":{"startLine":4},"authorKind":"agent","body":"one\r\ntwo"}]})",
       "c1  a.md:4 [agent]\n    one\n    two\n"},
      {{"comments", "reply", "--id", "c1", "--comment", "yes"},
       "comments.reply",
       R"({"body":"yes","id":"c1"})",
       R"({"id":"c2"})",
       "created: c2\n"},
      {{"comments", "update", "--id", "c1", "--comment", "new"},
       "comments.update",
       R"({"body":"new","id":"c1"})",
       R"({"id":"c1"})",
       "updated: c1\n"},
      {{"comments", "resolve", "--id", "c1", "--unresolve"},
       "comments.resolve",
       R"({"id":"c1","unresolve":true})",
       R"({"id":"c1","resolvedAt":null})",
       "reopened: c1\n"},
      {{"comments", "delete", "--id", "c1"},
       "comments.delete",
       R"({"id":"c1"})",
       R"({"id":"c1","deletedCount":2})",
       "deleted 2 comment(s) starting at c1\n"},
      {{"comments", "search", "--query", "todo"},
       "comments.search",
       R"({"file_prefix":null,"query":"todo","status":"active"})",
       R"({"comments":[]})",
       "(no comments)\n"},
  });
}

TEST(GroupsEndToEnd, Todo) {
  expect_runs({
      {{"todo", "add", "Buy milk", "--color", "red"},
       "todo.add",
       R"({"body":null,"color":"red","file":null,"project":null,"text":"Buy milk"})",
       R"({"id":"t1","title":"Buy milk"})",
       "created: t1  Buy milk\n"},
      {{"todo", "list"},
       "todo.list",
       R"({"project":null,"status":"active"})",
       R"({"todos":[{"id":"t1","title":"Buy milk","status":"active"}]})",
       "[ ] t1  Buy milk\n"},
      {{"todo", "complete", "t1"},
       "todo.complete",
       R"({"id":"t1"})",
       R"({"id":"t1","status":"completed"})",
       "t1: completed\n"},
      {{"todo", "reopen", "t1"},
       "todo.reopen",
       R"({"id":"t1"})",
       R"({"id":"t1","status":"active"})",
       "t1: active\n"},
      {{"todo", "update", "t1", "--body", "b"},
       "todo.update",
       R"({"body":"b","color":null,"id":"t1","text":null})",
       R"({"id":"t1"})",
       "updated: t1\n"},
      {{"todo", "remove", "t1"},
       "todo.remove",
       R"({"id":"t1"})",
       R"({"id":"t1"})",
       "removed: t1\n"},
      {{"todo", "show", "t1"},
       "todo.show",
       R"({"id":"t1"})",
       R"({"id":"t1","title":"Plan","status":"completed","body":"step 1\nstep 2",)"
       R"("messages":[{"authorKind":"agent","body":"done"},{"body":"thanks"}]})",
       "[x] Plan\n\nstep 1\nstep 2\n\n--- thread ---\n[agent] done\n[user] thanks\n"},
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
  zorvel_test::RunResult run =
      run_program(kZorvel, {"todo", "list", "--json", "--socket", host.path()});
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
    zorvel_test::RunResult run = run_program(kZorvel, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    EXPECT_FALSE(host.request().has_value());
  }
}

}  // namespace
