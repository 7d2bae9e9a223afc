// The human renderings of the eight command groups' methods, chosen by method name through the
// dispatch, for results of the expected shape and for the odd shapes the defaults must absorb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/src/main/render.h"
#include "common/json/reader.h"

namespace zorvel {
namespace {

// One rendering case: a method name, the JSON text of a result, and the exact text the human
// rendering must produce for it.
struct Case {
  // Passed to render_human unchanged, so it alone picks the rendering; later cases use odd
  // spellings to show the match is exact.
  std::string method;
  // Must parse as JSON, else the case fails before any rendering is tried.
  std::string result;  // JSON text
  // The whole expected output, trailing newline included; an empty string means nothing may be
  // written at all.
  std::string output;
};

// Parses each result, renders it under its method, and compares the full text; the cases share no
// state, so their order does not matter.
void expect_renderings(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the method and raw result in any failure, since one list holds many cases with the
    // same method.
    SCOPED_TRACE(c.method + " " + c.result);
    json::ParseResult parsed = json::parse(c.result);
    // An ASSERT failure returns from this helper, so a result that does not parse also skips the
    // cases after it in the same list.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    std::string out;
    // out starts empty for each case, so the comparison covers everything render_human wrote for
    // that result.
    render_human(c.method, parsed.value(), out);
    EXPECT_EQ(out, c.output);
  }
}

// shelf.add says "added" only when added is the boolean true; the string "true" or a null result
// both fall to "already shelved", and a non-string path or kind shows "?". shelf.list prints
// "(shelf is empty)" for an empty array but nothing when items is missing or an object. Each item
// is "* " when selected is true, else two spaces, then "[kind] path"; "  (missing)" follows only
// when exists is the boolean false, so "no" adds nothing, and the bare 7 becomes "[?] ?".
TEST(GroupRenderings, ShelfAndFile) {
  // file.open appends ":line" only for an integer that fits a signed 64-bit value, so 0 and -2
  // show while 12.0, "12" and 9223372036854775808 (just past that range) show the path alone; the
  // column is never printed.
  expect_renderings({
      {"shelf.add", R"({"added":true,"path":"a/b","kind":"file","selected":true})",
       "added: a/b [file] (selected)\n"},
      {"shelf.add", R"({"added":false,"path":"a","kind":"folder","selected":false})",
       "already shelved: a [folder]\n"},
      {"shelf.add", "null", "already shelved: ? [?]\n"},
      {"shelf.add", R"({"added":"true","path":3,"selected":1})", "already shelved: ? [?]\n"},
      {"shelf.list", R"({"items":[]})", "(shelf is empty)\n"},
      {"shelf.list", R"({})", ""},
      {"shelf.list", R"({"items":{}})", ""},
      {"shelf.list",
       R"({"items":[{"selected":true,"kind":"file","path":"x","exists":true},)"
       R"({"kind":"folder","path":"y","exists":false},)"
       R"({"kind":"file","path":"z","exists":"no"},7]})",
       "* [file] x\n  [folder] y  (missing)\n  [file] z\n  [?] ?\n"},
      {"shelf.remove", R"({"removed":true})", "removed\n"},
      {"shelf.remove", R"({"removed":"yes"})", "not in shelf\n"},
      {"shelf.remove", "[]", "not in shelf\n"},
      {"file.open", R"({"path":"a.cpp","line":12})", "opened: a.cpp:12\n"},
      {"file.open", R"({"path":"a.cpp","line":-2,"column":5})", "opened: a.cpp:-2\n"},
      {"file.open", R"({"path":"a.cpp","line":0})", "opened: a.cpp:0\n"},
      {"file.open", R"({"path":"a.cpp","line":12.0})", "opened: a.cpp\n"},
      {"file.open", R"({"path":"a.cpp","line":"12"})", "opened: a.cpp\n"},
      {"file.open", R"({"path":"a.cpp","line":9223372036854775808})", "opened: a.cpp\n"},
      {"file.open", R"({"line":null})", "opened: ?\n"},
  });
}

// shortcut.list prints "(no shortcuts)" for an empty array and nothing for null; each entry is "
// [scope] name: command", with "?" for any missing field and for a non-object entry, and the id
// never shown. shortcut.remove says "removed" only for the boolean true, so 1 gives "not found".
TEST(GroupRenderings, Shortcut) {
  expect_renderings({
      {"shortcut.list", R"({"shortcuts":[]})", "(no shortcuts)\n"},
      {"shortcut.list", R"({"shortcuts":null})", ""},
      {"shortcut.list",
       R"({"shortcuts":[{"id":"u1","scope":"project","name":"Build","command":"make"},)"
       R"({"name":"N","command":"c"},"x"]})",
       "  [project] Build: make\n  [?] N: c\n  [?] ?: ?\n"},
      {"shortcut.add", R"({"scope":"qovaspace","name":"Build"})", "added [qovaspace]: Build\n"},
      {"shortcut.add", "null", "added [?]: ?\n"},
      {"shortcut.remove", R"({"removed":true})", "removed\n"},
      {"shortcut.remove", R"({"removed":1})", "not found\n"},
  });
}

// The qovaspace methods have no rendering of their own: pretty JSON, whatever the shape.
TEST(GroupRenderings, QovaSpaceFallsBackToPrettyJson) {
  // Pretty JSON sorts object keys ("active" before "parked"), indents by two spaces and ends with
  // a newline; a bare string keeps its quotes.
  expect_renderings({
      {"qovaspace.listProjects", R"({"parked":[],"active":["/a"]})",
       "{\n  \"active\": [\n    \"/a\"\n  ],\n  \"parked\": []\n}\n"},
      {"qovaspace.addProject", "\"done\"", "\"done\"\n"},
      {"qovaspace.parkProject", "null", "null\n"},
  });
}

// Each terminal line is a focus mark ("*" only for the boolean true, so the string "true" in t2 is
// a space), a caller mark ("@"), a space, then id, title and cwd joined by two spaces: t2 with an
// empty title gives " @ t2    /", and a null entry gives "   ?  ?  ?". send, send_key and close
// print "ok" whatever comes back, even {"ok":false}.
TEST(GroupRenderings, Terminal) {
  expect_renderings({
      {"terminal.list", R"({"terminals":[]})", "(no terminals)\n"},
      {"terminal.list", R"({"terminals":"none"})", ""},
      {"terminal.list",
       R"({"terminals":[{"focused":true,"is_caller":false,"terminal_id":"t1","title":"zsh","cwd":"/w"},)"
       R"({"focused":"true","is_caller":true,"terminal_id":"t2","title":"","cwd":"/"},null]})",
       "*  t1  zsh  /w\n @ t2    /\n   ?  ?  ?\n"},
      {"terminal.create", R"({"terminal_id":"t9"})", "created: t9\n"},
      {"terminal.create", "null", "created: ?\n"},
      {"terminal.send", "null", "ok\n"},
      {"terminal.send_key", R"({"ok":false})", "ok\n"},
      {"terminal.close", "[]", "ok\n"},
  });
}

// terminal.wait: "timeout" unless matched is the boolean true; then the text, else an integer
// exit code, else a bare "matched".
TEST(GroupRenderings, TerminalWaitOutcomes) {
  // Text wins over exit_code when both are present, and an empty string still counts as text; a
  // null text falls through to exit_code. 1.5 and a value just past the signed 64-bit range are
  // not taken as exit codes, so they give a bare "matched".
  expect_renderings({
      {"terminal.wait", R"({"matched":true,"text":"ready","exit_code":3})", "matched: ready\n"},
      {"terminal.wait", R"({"matched":true,"text":""})", "matched: \n"},
      {"terminal.wait", R"({"matched":true,"exit_code":0})", "exited: 0\n"},
      {"terminal.wait", R"({"matched":true,"text":null,"exit_code":-1})", "exited: -1\n"},
      {"terminal.wait", R"({"matched":true,"exit_code":1.5})", "matched\n"},
      {"terminal.wait", R"({"matched":true,"exit_code":9223372036854775808})", "matched\n"},
      {"terminal.wait", R"({"matched":true})", "matched\n"},
      {"terminal.wait", R"({"matched":false,"text":"ready","exit_code":0})", "timeout\n"},
      {"terminal.wait", R"({"matched":"true","text":"ready"})", "timeout\n"},
      {"terminal.wait", "null", "timeout\n"},
  });
}

// Each tab line is id, title and url joined by two spaces; the id falls back to "?" while title
// and url fall back to empty, so {"browser_id":"b2"} gives "b2    " and the bare 4 gives "?    ".
// A non-array tabs prints nothing. url.get and get.title print the string or an empty line;
// navigate, back, forward and reload print "OK" for any result.
TEST(GroupRenderings, BrowserTabs) {
  expect_renderings({
      {"browser.list", R"({"tabs":[]})", "(no browser tabs)\n"},
      {"browser.list", R"({"tabs":{"a":1}})", ""},
      {"browser.list",
       R"({"tabs":[{"browser_id":"b1","title":"Docs","url":"https://d"},{"browser_id":"b2"},4]})",
       "b1  Docs  https://d\nb2    \n?    \n"},
      {"browser.open", R"({"browser_id":"b3"})", "opened: b3\n"},
      {"browser.open", R"({"browser_id":7})", "opened: ?\n"},
      {"browser.close", "null", "closed\n"},
      {"browser.url.get", R"({"url":"https://x/y"})", "https://x/y\n"},
      {"browser.url.get", R"({"url":5})", "\n"},
      {"browser.get.title", R"({"title":"T"})", "T\n"},
      {"browser.get.title", "null", "\n"},
      {"browser.navigate", R"({"anything":1})", "OK\n"},
      {"browser.back", "null", "OK\n"},
      {"browser.forward", "[]", "OK\n"},
      {"browser.reload", "{}", "OK\n"},
  });
}

// A string snapshot is printed as is, so an empty one gives a blank line, while a non-string or
// null result gives "(empty)". eval prints a string value without quotes, a scalar or null as
// JSON, and arrays and objects as sorted pretty JSON; only a missing value key gives "OK".
// screenshot shows size only when it is an in-range integer, otherwise 0.
TEST(GroupRenderings, BrowserPages) {
  expect_renderings({
      {"browser.snapshot", R"({"snapshot":"- button \"Go\"\n- link"})",
       "- button \"Go\"\n- link\n"},
      {"browser.snapshot", R"({"snapshot":""})", "\n"},
      {"browser.snapshot", R"({"snapshot":3})", "(empty)\n"},
      {"browser.snapshot", "null", "(empty)\n"},
      {"browser.eval", R"({"value":"42"})", "42\n"},
      {"browser.eval", R"({"value":42})", "42\n"},
      {"browser.eval", R"({"value":null})", "null\n"},
      {"browser.eval", R"({"value":[1,{"b":2,"a":true}]})",
       "[\n  1,\n  {\n    \"a\": true,\n    \"b\": 2\n  }\n]\n"},
      {"browser.eval", "{}", "OK\n"},
      {"browser.eval", "null", "OK\n"},
      {"browser.screenshot", R"({"size":1234})", "screenshot captured (1234 bytes)\n"},
      {"browser.screenshot", R"({"size":-3})", "screenshot captured (-3 bytes)\n"},
      {"browser.screenshot", R"({"size":2.0})", "screenshot captured (0 bytes)\n"},
      {"browser.screenshot", R"({"size":"12"})", "screenshot captured (0 bytes)\n"},
      {"browser.screenshot", R"({"size":9223372036854775808})", "screenshot captured (0 bytes)\n"},
      {"browser.click", R"({"value":"x"})", "OK\n"},
      {"browser.fill", "null", "OK\n"},
      {"browser.type", "null", "OK\n"},
      {"browser.press", "null", "OK\n"},
      {"browser.wait", R"({"matched":false})", "OK\n"},
  });
}

// add and reply print "created: id", with "?" when there is none. resolve says "resolved" for any
// string resolvedAt, empty included, and "reopened" for null or a non-string such as 17. delete
// shows deletedCount, defaulting to 0 when it is missing.
TEST(GroupRenderings, CommentsSingleLines) {
  expect_renderings({
      {"comments.add", R"({"id":"c1"})", "created: c1\n"},
      {"comments.reply", "null", "created: ?\n"},
      {"comments.update", R"({"id":"c1"})", "updated: c1\n"},
      {"comments.resolve", R"({"id":"c1","resolvedAt":"2026-01-01T00:00:00Z"})", "resolved: c1\n"},
      {"comments.resolve", R"({"id":"c1","resolvedAt":""})", "resolved: c1\n"},
      {"comments.resolve", R"({"id":"c1","resolvedAt":null})", "reopened: c1\n"},
      {"comments.resolve", R"({"resolvedAt":17})", "reopened: ?\n"},
      {"comments.delete", R"({"id":"c7","deletedCount":3})",
       "deleted 3 comment(s) starting at c7\n"},
      {"comments.delete", R"({"id":"c7"})", "deleted 0 comment(s) starting at c7\n"},
  });
}

// Each comment heads as "id  file:startLine", with "?" for a missing id or file and 0 for a
// startLine that is not an integer (the string "4", an array anchor, or the bare 5). Tags follow
// only for a string resolvedAt, isStale exactly true, and authorKind exactly "agent", so "Agent"
// and "true" add none; each body line is indented four spaces and an empty body adds no line.
TEST(GroupRenderings, CommentListing) {
  // Both methods render through the same listing, so every case runs under each name.
  for (const char* method : {"comments.list", "comments.search"}) {
    expect_renderings({
        {method, R"({"comments":[]})", "(no comments)\n"},
        {method, R"({"comments":"x"})", ""},
        {method, R"({"comments":[5]})", "?  ?:0\n"},
        {method,
         R"({"comments":[{"id":"c1","filePath":"a.md","anchor":{"startLine":4},"resolvedAt":"t",)"
         R"("isStale":true,"authorKind":"agent","body":""}]})",
         "c1  a.md:4 [resolved] [stale] [agent]\n"},
        {method,
         R"({"comments":[{"id":"c2","filePath":"b","anchor":{"startLine":"4"},"isStale":"true",)"
         R"("authorKind":"Agent","resolvedAt":null},{"id":"c3","anchor":[],"authorKind":"user"}]})",
         "c2  b:0\nc3  ?:0\n"},
        // Body lines: a CR before a LF belongs to the line break, other CRs stay; a final LF
        // opens no further line; empty lines in between are kept.
        {method,
         R"({"comments":[{"id":"a","filePath":"f","anchor":{"startLine":1},"body":"first\r\nsecond\n"},)"
         R"({"id":"b","filePath":"f","anchor":{"startLine":2},"body":"a\n\nb"},)"
         R"({"id":"c","filePath":"f","anchor":{"startLine":3},"body":"x\r"},)"
         R"({"id":"d","filePath":"f","anchor":{"startLine":4},"body":"\n"}]})",
         "a  f:1\n    first\n    second\n"
         "b  f:2\n    a\n    \n    b\n"
         "c  f:3\n    x\r\n"
         "d  f:4\n    \n"},
    });
  }
}

TEST(GroupRenderings, TodoLines) {
  expect_renderings({
      {"todo.add", R"({"id":"t1","title":"Buy milk"})", "created: t1  Buy milk\n"},
      {"todo.add", "null", "created: ?  \n"},
      {"todo.list", R"({"todos":[]})", "(no todos)\n"},
      {"todo.list", R"({"todos":1})", ""},
      {"todo.list",
       R"({"todos":[{"id":"t1","title":"A","status":"completed"},{"id":"t2","title":"B","status":"Completed"},)"
       R"({"title":"C"},{"id":"t4"}]})",
       "[x] t1  A\n[ ] t2  B\n[ ] ?  C\n[ ] t4  \n"},
      {"todo.complete", R"({"id":"t1","status":"completed"})", "t1: completed\n"},
      {"todo.reopen", R"({"id":"t1"})", "t1: ?\n"},
      {"todo.update", R"({"id":"t1"})", "updated: t1\n"},
      {"todo.remove", "null", "removed: ?\n"},
      {"todo.message.add", R"({"id":"m1"})", "message added: m1\n"},
  });
}

// The header is "[x] " or "[ ] " plus the title, empty when missing. A non-empty string body
// follows after a blank line, and a non-empty messages array adds a blank line, "--- thread ---",
// then one "[authorKind] body" per message; authorKind defaults to "user", the body to empty, and
// a body's own newlines get no prefix. A messages object adds nothing.
TEST(GroupRenderings, TodoShow) {
  expect_renderings({
      {"todo.show", R"({"id":"t1","title":"Plan","status":"active","body":"","messages":[]})",
       "[ ] Plan\n"},
      {"todo.show", R"({"title":"Plan","status":"completed","body":"line 1\nline 2"})",
       "[x] Plan\n\nline 1\nline 2\n"},
      {"todo.show",
       R"({"title":"P","body":7,"messages":[{"authorKind":"agent","body":"a\nb"},{"body":"hi"},{}]})",
       "[ ] P\n\n--- thread ---\n[agent] a\nb\n[user] hi\n[user] \n"},
      {"todo.show", R"({"messages":{"authorKind":"agent"}})", "[ ] \n"},
      {"todo.show", "null", "[ ] \n"},
  });
}

// Renderings follow the method name, whichever subcommand sent it (e.g. `browser raw`), and
// match it whole and case-sensitively.
TEST(GroupRenderings, DispatchIsByExactMethodName) {
  expect_renderings({
      {"todo.list", R"({"todos":[{"id":"t","title":"x"}]})", "[ ] t  x\n"},
      {"Todo.list", R"({"todos":[]})", "{\n  \"todos\": []\n}\n"},
      {"terminal.wait ", R"({"matched":true})", "{\n  \"matched\": true\n}\n"},
      {"browser.Snapshot", R"({"snapshot":"s"})", "OK\n"},
  });
}

}  // namespace
}  // namespace zorvel
