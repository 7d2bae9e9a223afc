// The eight command groups of zorvel: what each command line sends (method and params), through
// the real grammar, binding and request building.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/src/main/command.h"
#include "common/json/writer.h"
#include "common/testing/environment.h"

namespace zorvel {
namespace {

// One request case: the arguments after the program name, and the method and compact params the
// built request must carry.
struct Case {
  std::vector<std::string> args;  // after the program name
  // Compared exactly, so the dotted and camelCase spellings the subcommands map to are pinned
  // here.
  std::string method;
  // Keys appear sorted, as the writer emits them, and unset optional values appear as null rather
  // than being left out.
  std::string params;  // compact JSON
};

// Brackets each argument so empty strings and inner spaces show in traces: {"shelf","add",""}
// reads "zorvel [shelf] [add] []".
std::string describe(const std::vector<std::string>& args) {
  std::string s = "zorvel";
  for (const auto& a : args) s += " [" + a + "]";
  return s;
}

// The grammar is built once and reused; each case runs the full path of parse, bind, then request
// building, and the ASSERTs return on the first case that fails to parse or bind.
void expect_requests(const std::vector<Case>& cases) {
  const args::Command root = build_command_line();
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    // The parser expects the program name first, as in a real argv, so it is put back before the
    // case's arguments.
    std::vector<std::string> argv{"zorvel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    args::ParseOutcome parsed = args::parse(root, argv);
    ASSERT_TRUE(parsed.ok()) << parsed.exit.text;
    args::BindResult<Command> bound = bind_command(*parsed.matches);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    Request r = command_to_request(bound.value());
    EXPECT_EQ(r.method, c.method);
    // Compact JSON with sorted keys makes the comparison independent of the order in which params
    // were filled.
    EXPECT_EQ(json::to_compact(r.params), c.params);
  }
}

// select defaults to false, and the path, even empty or relative like "../x", is sent as typed
// without being resolved or checked.
TEST(GroupRequests, Shelf) {
  expect_requests({
      {{"shelf", "add", "docs/plan.md"}, "shelf.add", R"({"path":"docs/plan.md","select":false})"},
      {{"shelf", "add", "--select", "../x"}, "shelf.add", R"({"path":"../x","select":true})"},
      {{"shelf", "add", ""}, "shelf.add", R"({"path":"","select":false})"},
      {{"shelf", "list"}, "shelf.list", "{}"},
      {{"shelf", "remove", "./a.txt"}, "shelf.remove", R"({"path":"./a.txt"})"},
  });
}

// line and column are null when absent; options may come before or after the path and in "=" form,
// "+3" is read as 3, and 4294967295 passes through unchanged.
TEST(GroupRequests, File) {
  expect_requests({
      {{"file", "open", "src/a.cpp"},
       "file.open",
       R"({"column":null,"line":null,"path":"src/a.cpp"})"},
      {{"file", "open", "a", "--column", "7"},
       "file.open",
       R"({"column":7,"line":null,"path":"a"})"},
      {{"file", "open", "--line", "0", "a"}, "file.open", R"({"column":null,"line":0,"path":"a"})"},
      {{"file", "open", "a", "--line=4294967295", "--column", "+3"},
       "file.open",
       R"({"column":3,"line":4294967295,"path":"a"})"},
  });
}

// scope defaults to "qovaspace" and launch_behavior to "newPermanentTerminal"; values are not
// checked, so an empty scope and name and the behavior "odd" go out as given. The id for remove is
// sent as a string, so "0b7e" is never read as a number.
TEST(GroupRequests, Shortcut) {
  expect_requests({
      {{"shortcut", "list"}, "shortcut.list", "{}"},
      {{"shortcut", "add", "--name", "Build", "--command", "make -j3"},
       "shortcut.add",
       R"({"command":"make -j3","launch_behavior":"newPermanentTerminal","name":"Build","scope":"qovaspace"})"},
      {{"shortcut", "add", "--scope", "", "--launch-behavior", "odd", "--command", "c", "--name",
        ""},
       "shortcut.add",
       R"({"command":"c","launch_behavior":"odd","name":"","scope":""})"},
      {{"shortcut", "remove", "0b7e"}, "shortcut.remove", R"({"id":"0b7e"})"},
  });
}

// Hyphenated subcommands map to camelCase methods (park-project to qovaspace.parkProject), and
// each path, even empty, is sent as typed.
TEST(GroupRequests, QovaSpace) {
  expect_requests({
      {{"qovaspace", "add-project", "rel/dir"}, "qovaspace.addProject", R"({"path":"rel/dir"})"},
      {{"qovaspace", "remove-project", "/p"}, "qovaspace.removeProject", R"({"path":"/p"})"},
      {{"qovaspace", "park-project", ""}, "qovaspace.parkProject", R"({"path":""})"},
      {{"qovaspace", "activate-project", "/q"}, "qovaspace.activateProject", R"({"path":"/q"})"},
      {{"qovaspace", "list-projects"}, "qovaspace.listProjects", "{}"},
  });
}

// The send text is one argument kept whole, double spaces included, and "--" lets it begin with a
// dash. submit and exit default to false, and wait's timeout to 30 with text and terminal_id null;
// --wait-exit sets exit, and a timeout of 0 or 4294967295 goes through as given. send-key maps to
// the method terminal.send_key.
TEST(GroupRequests, Terminal) {
  expect_requests({
      {{"terminal", "list"}, "terminal.list", "{}"},
      {{"terminal", "create"}, "terminal.create", R"({"cwd":null,"name":null})"},
      {{"terminal", "create", "--cwd", "", "--name", "T"},
       "terminal.create",
       R"({"cwd":"","name":"T"})"},
      {{"terminal", "send", "echo a  b", "--terminal-id", "T"},
       "terminal.send",
       R"({"submit":false,"terminal_id":"T","text":"echo a  b"})"},
      {{"terminal", "send", "--submit", "--terminal-id", "T", "ls"},
       "terminal.send",
       R"({"submit":true,"terminal_id":"T","text":"ls"})"},
      {{"terminal", "send", "--terminal-id", "", "--", "-x"},
       "terminal.send",
       R"({"submit":false,"terminal_id":"","text":"-x"})"},
      {{"terminal", "send-key", "Enter", "--terminal-id", "T"},
       "terminal.send_key",
       R"({"key":"Enter","terminal_id":"T"})"},
      {{"terminal", "close", "--terminal-id", "T"}, "terminal.close", R"({"terminal_id":"T"})"},
      {{"terminal", "wait"},
       "terminal.wait",
       R"({"exit":false,"terminal_id":null,"text":null,"timeout":30})"},
      {{"terminal", "wait", "--text", "ready", "--wait-exit", "--timeout", "0", "--terminal-id",
        "T"},
       "terminal.wait",
       R"({"exit":true,"terminal_id":"T","text":"ready","timeout":0})"},
      {{"terminal", "wait", "--timeout", "4294967295"},
       "terminal.wait",
       R"({"exit":false,"terminal_id":null,"text":null,"timeout":4294967295})"},
  });
}

// list defaults to query "" and scope "project", so an explicit empty query sends the same params.
// open without a url sends an empty url, and any text is taken unchecked. url and title map to
// browser.url.get and browser.get.title.
TEST(GroupRequests, BrowserTabs) {
  expect_requests({
      {{"browser", "list"}, "browser.list", R"({"query":"","scope":"project"})"},
      {{"browser", "list", "--query", "docs", "--scope", "qovaspace"},
       "browser.list",
       R"({"query":"docs","scope":"qovaspace"})"},
      {{"browser", "list", "--query", ""}, "browser.list", R"({"query":"","scope":"project"})"},
      {{"browser", "open"}, "browser.open", R"({"url":""})"},
      {{"browser", "open", "not a url"}, "browser.open", R"({"url":"not a url"})"},
      {{"browser", "close", "B"}, "browser.close", R"({"browser_id":"B"})"},
      {{"browser", "navigate", "B", "https://x"},
       "browser.navigate",
       R"({"browser_id":"B","url":"https://x"})"},
      {{"browser", "back", "B"}, "browser.back", R"({"browser_id":"B"})"},
      {{"browser", "forward", "B"}, "browser.forward", R"({"browser_id":"B"})"},
      {{"browser", "reload", "B"}, "browser.reload", R"({"browser_id":"B"})"},
      {{"browser", "url", "T"}, "browser.url.get", R"({"browser_id":"T"})"},
      {{"browser", "title", "T"}, "browser.get.title", R"({"browser_id":"T"})"},
  });
}

// The browser id is positional and may follow options, as in type. snapshot sends max_depth null
// unless given. wait defaults to timeout 5000 with selector, text_contains and url_contains null,
// --text filling text_contains; the "=" form carries a negative timeout such as -1 through
// unchanged. full_page defaults to false.
TEST(GroupRequests, BrowserPages) {
  expect_requests({
      {{"browser", "click", "B", "--selector", "#go"},
       "browser.click",
       R"({"browser_id":"B","selector":"#go"})"},
      {{"browser", "fill", "B", "--selector", "#q", "--text", ""},
       "browser.fill",
       R"({"browser_id":"B","selector":"#q","text":""})"},
      {{"browser", "type", "--text", "hi", "B", "--selector", "#q"},
       "browser.type",
       R"({"browser_id":"B","selector":"#q","text":"hi"})"},
      {{"browser", "press", "B", "Enter"}, "browser.press", R"({"browser_id":"B","key":"Enter"})"},
      {{"browser", "snapshot", "B"}, "browser.snapshot", R"({"browser_id":"B","max_depth":null})"},
      {{"browser", "snapshot", "B", "--max-depth", "3"},
       "browser.snapshot",
       R"({"browser_id":"B","max_depth":3})"},
      {{"browser", "eval", "B", "document.title"},
       "browser.eval",
       R"({"browser_id":"B","script":"document.title"})"},
      {{"browser", "wait", "B"},
       "browser.wait",
       R"({"browser_id":"B","selector":null,"text_contains":null,"timeout":5000,"url_contains":null})"},
      {{"browser", "wait", "B", "--text", "Done", "--timeout", "100", "--selector", "s",
        "--url-contains", "u"},
       "browser.wait",
       R"({"browser_id":"B","selector":"s","text_contains":"Done","timeout":100,"url_contains":"u"})"},
      {{"browser", "wait", "B", "--timeout=-1"},
       "browser.wait",
       R"({"browser_id":"B","selector":null,"text_contains":null,"timeout":-1,"url_contains":null})"},
      {{"browser", "screenshot", "B"},
       "browser.screenshot",
       R"({"browser_id":"B","full_page":false})"},
      {{"browser", "screenshot", "--full-page", "B"},
       "browser.screenshot",
       R"({"browser_id":"B","full_page":true})"},
  });
}

// `browser raw`: the method goes out unchecked, the params as whatever JSON value the text holds
// (keys re-sorted), or an empty object when the text is not one JSON value.
TEST(GroupRequests, BrowserRaw) {
  // Whitespace around a single value is accepted, and scalars, null and arrays are sent as given;
  // trailing text, a second value or empty text all give {}. An empty method name is sent as is.
  expect_requests({
      {{"browser", "raw", "browser.get.text"}, "browser.get.text", "{}"},
      {{"browser", "raw", ""}, "", "{}"},
      {{"browser", "raw", "ping", "--params", R"({"b":1,"a":[true,null]})"},
       "ping",
       R"({"a":[true,null],"b":1})"},
      {{"browser", "raw", "m", "--params", " \t[1,\"x\"]\n"}, "m", R"([1,"x"])"},
      {{"browser", "raw", "m", "--params", "null"}, "m", "null"},
      {{"browser", "raw", "m", "--params", R"("text")"}, "m", R"("text")"},
      {{"browser", "raw", "m", "--params=-2.5"}, "m", "-2.5"},
      {{"browser", "raw", "m", "--params", "not json"}, "m", "{}"},
      {{"browser", "raw", "m", "--params", ""}, "m", "{}"},
      {{"browser", "raw", "m", "--params", R"({"a":1} x)"}, "m", "{}"},
      {{"browser", "raw", "m", "--params", R"({"a":1}{})"}, "m", "{}"},
  });
}

// 127 levels of array nesting are parsed and sent as given; one more level makes the text
// rejected, so the params fall back to {}.
TEST(GroupRequests, BrowserRawNestingLimit) {
  // Builds depth opening brackets and then depth closing ones, so nested(2) is "[[]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  expect_requests({
      {{"browser", "raw", "m", "--params", nested(127)}, "m", nested(127)},
      {{"browser", "raw", "m", "--params", nested(128)}, "m", "{}"},
  });
}

TEST(GroupRequests, Comments) {
  expect_requests({
      {{"comments", "add", "--file", "docs/plan.md", "--line", "10", "--comment", "Check this"},
       "comments.add",
       R"({"body":"Check this","end_column":null,"end_line":10,"file":"docs/plan.md","parent_id":null,"start_column":1,"start_line":10})"},
      {{"comments", "add", "--file", "f", "--line", "10", "--comment", "c", "--column", "5",
        "--end-line", "12", "--end-column", "3", "--parent", "p1"},
       "comments.add",
       R"({"body":"c","end_column":3,"end_line":12,"file":"f","parent_id":"p1","start_column":5,"start_line":10})"},
      {{"comments", "add", "--end-line", "4", "--line", "10", "--file", "f", "--comment=- item"},
       "comments.add",
       R"({"body":"- item","end_column":null,"end_line":4,"file":"f","parent_id":null,"start_column":1,"start_line":10})"},
      {{"comments", "add", "--file", "f", "--line", "0", "--comment", "c", "--column", "0"},
       "comments.add",
       R"({"body":"c","end_column":null,"end_line":0,"file":"f","parent_id":null,"start_column":0,"start_line":0})"},
      {{"comments", "add", "--file", "f", "--line", "2", "--comment", "c", "--end-column", "9"},
       "comments.add",
       R"({"body":"c","end_column":9,"end_line":2,"file":"f","parent_id":null,"start_column":1,"start_line":2})"},
      {{"comments", "list"}, "comments.list", R"({"file":null,"status":"active"})"},
      {{"comments", "list", "--file", "a.md", "--status", "bogus"},
       "comments.list",
       R"({"file":"a.md","status":"bogus"})"},
      {{"comments", "reply", "--id", "c7", "--comment", "ok"},
       "comments.reply",
       R"({"body":"ok","id":"c7"})"},
      {{"comments", "update", "--comment", "ok", "--id", "c7"},
       "comments.update",
       R"({"body":"ok","id":"c7"})"},
      {{"comments", "resolve", "--id", "c7"},
       "comments.resolve",
       R"({"id":"c7","unresolve":false})"},
      {{"comments", "resolve", "--unresolve", "--id", "c7"},
       "comments.resolve",
       R"({"id":"c7","unresolve":true})"},
      {{"comments", "delete", "--id", "c7"}, "comments.delete", R"({"id":"c7"})"},
      {{"comments", "search"},
       "comments.search",
       R"({"file_prefix":null,"query":null,"status":"active"})"},
      {{"comments", "search", "--query", "q", "--file-prefix", "src/", "--status", ""},
       "comments.search",
       R"({"file_prefix":"src/","query":"q","status":""})"},
  });
}

TEST(GroupRequests, Todo) {
  expect_requests({
      {{"todo", "add", "Buy milk"},
       "todo.add",
       R"({"body":null,"color":null,"file":null,"project":null,"text":"Buy milk"})"},
      {{"todo", "add", "t", "--project", "rel/p", "--file", "../f", "--body", "b", "--color", ""},
       "todo.add",
       R"({"body":"b","color":"","file":"../f","project":"rel/p","text":"t"})"},
      {{"todo", "list"}, "todo.list", R"({"project":null,"status":"active"})"},
      {{"todo", "list", "--status", "all", "--project", "p"},
       "todo.list",
       R"({"project":"p","status":"all"})"},
      {{"todo", "complete", "t1"}, "todo.complete", R"({"id":"t1"})"},
      {{"todo", "reopen", "t1"}, "todo.reopen", R"({"id":"t1"})"},
      {{"todo", "update", "t1"},
       "todo.update",
       R"({"body":null,"color":null,"id":"t1","text":null})"},
      {{"todo", "update", "t1", "--text", "x", "--body", "", "--color", "red"},
       "todo.update",
       R"({"body":"","color":"red","id":"t1","text":"x"})"},
      {{"todo", "remove", "t1"}, "todo.remove", R"({"id":"t1"})"},
      {{"todo", "show", "t1"}, "todo.show", R"({"id":"t1"})"},
      {{"todo", "message", "add", "t1", "--text", "# note"},
       "todo.message.add",
       R"({"id":"t1","text":"# note"})"},
  });
}

// The environment plays no part in building params: a missing --project stays null.
TEST(GroupRequests, TodoProjectNotFilledFromEnvironment) {
  const testing_support::ScopedEnv project("ZORVEL_PROJECT_PATH", "/from/env");
  expect_requests({{{"todo", "add", "t"},
                    "todo.add",
                    R"({"body":null,"color":null,"file":null,"project":null,"text":"t"})"}});
}

// Global options among a group subcommand's own arguments change nothing that is sent.
TEST(GroupRequests, GlobalOptionsAmongGroupArguments) {
  // --json and --socket are accepted after a subcommand's own arguments, between a group and its
  // subcommand, and in "=" form, and none of them shows up in the params.
  expect_requests({
      {{"terminal", "close", "--terminal-id", "T", "--json", "--socket", "/s"},
       "terminal.close",
       R"({"terminal_id":"T"})"},
      {{"comments", "--json", "delete", "--socket=/s", "--id", "c"},
       "comments.delete",
       R"({"id":"c"})"},
      {{"todo", "message", "--json", "add", "t", "--text", "x"},
       "todo.message.add",
       R"({"id":"t","text":"x"})"},
  });
}

}  // namespace
}  // namespace zorvel
