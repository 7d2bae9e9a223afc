// The grammar conventions of the eight command groups (help, required subcommands, rejected
// command lines) and the binding's own errors for the cases a successful parse never leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/src/main/command.h"

namespace zorvel {
namespace {

// Runs the whole parser over `args` as a real command line: "zorvel" is put in front as argv[0],
// so each case lists only what follows the program name, and the grammar is rebuilt from
// build_command_line on every call, so no two cases share parser state.
args::ParseOutcome parse_args(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"zorvel"};
  argv.insert(argv.end(), args.begin(), args.end());
  return args::parse(build_command_line(), argv);
}

// Each piece occurs in `text`, each after the one before.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  // The search position moves past the end of each match, so the pieces must appear without
  // overlapping: for text "ab" and pieces {"a", "ab"}, the second search starts at 1 and fails.
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    std::size_t found = text.find(piece, at);
    // A fatal assertion in this void helper returns from the helper only, so the first missing
    // piece ends this check while the calling test goes on.
    ASSERT_NE(found, std::string::npos) << "'" << piece << "' missing or out of order in\n" << text;
    at = found + piece.size();
  }
}

// A group with nothing after it prints its help on stderr with status 2; the help lists the
// subcommands with their about texts in declaration order.
TEST(GroupGrammar, BareGroupPrintsItsHelpOnStderr) {
  // `args` is the command line after the program name; `abouts` holds the subcommands' about texts
  // in the order the group declares them.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> abouts;
  };
  const std::vector<Case> cases{
      {{"shelf"},
       {"Add a file or folder to the shelf", "List all shelf entries",
        "Remove a file or folder from the shelf"}},
      {{"file"}, {"Open a file in the editor"}},
      {{"shortcut"},
       {"List saved terminal shortcuts", "Register a new terminal shortcut",
        "Remove a shortcut by ID"}},
      {{"qovaspace"},
       {"Add a project folder to the focused qovaspace and focus it",
        "Remove a project from the focused qovaspace, closing its terminals/browsers",
        "Park a project in the focused qovaspace, persisting state and terminating sessions",
        "Activate (unpark) a parked project in the focused qovaspace and focus it",
        "List active, parked, and unresolved projects in the focused qovaspace"}},
      {{"terminal"},
       {"List all terminals in the focused qovaspace", "Spawn a new terminal",
        "Inject text into a terminal", "Send a named key event (Enter, Ctrl+C, Tab, arrows, etc.)",
        "Close a terminal", "Block until output matches text or the process exits"}},
      {{"browser"},
       {"List open browser tabs in the focused qovaspace", "Open a new browser tab",
        "Close a browser tab", "Navigate to a URL", "Go back in history", "Go forward in history",
        "Reload the page", "Get the current URL", "Get the page title", "Click an element",
        "Fill an input field", "Type text character-by-character", "Press a key",
        "Get accessibility tree snapshot", "Execute JavaScript", "Wait for a condition",
        "Capture a screenshot", "Send any browser.* method with raw JSON params"}},
      {{"comments"},
       {"Add a comment to a file at a specific line range",
        "List comments for a file (or all comments in the qovaspace)",
        "Reply to an existing comment thread", "Update the body of a comment",
        "Mark a comment thread as resolved (or pass --unresolve to reopen)",
        "Delete a comment (cascades to all replies)",
        "Search comments by content / file / status"}},
      {{"todo"},
       {"Create a todo / sticky note", "List todos (active by default)", "Mark a todo completed",
        "Reopen a completed todo", "Update a todo's text, body, or color", "Delete a todo",
        "Show a todo with its full thread", "Thread message operations"}},
      {{"todo", "message"}, {"Append a markdown message to a todo's thread"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    args::ParseOutcome out = parse_args(c.args);
    // The exit record is read only after a failed parse; inside the loop this ASSERT ends the
    // whole test, not just this case, when a bare group parses.
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.exit.status, 2);
    EXPECT_FALSE(out.exit.to_stdout);
    // This kind marks a group with nothing after it (help shown), as distinct from
    // MissingSubcommand, which RejectedCommandLines expects when only global options follow the
    // group, as in {"shelf", "--json"}.
    EXPECT_EQ(out.exit.kind, args::ErrorKind::DisplayHelpOnMissingSubcommand);
    expect_in_order(out.exit.text, c.abouts);
  }
}

// Command lines the parser must refuse (status 2) before anything is bound or sent.
TEST(GroupGrammar, RejectedCommandLines) {
  using K = args::ErrorKind;
  // `kind` is the parser's error kind; the text is not compared here, so a case holds as long as
  // the parser fails for the expected reason.
  struct Case {
    std::vector<std::string> args;
    K kind;
  };
  // The numeric cases cross the type bounds: 4294967296 is 2^32, one past the largest 32-bit
  // unsigned value, and 9223372036854775808 is 2^63, one past the largest signed 64-bit value.
  const std::vector<Case> cases{
      // No built-in help subcommand under a group.
      {{"shelf", "help"}, K::InvalidSubcommand},
      {{"terminal", "help"}, K::InvalidSubcommand},
      {{"todo", "message", "help"}, K::InvalidSubcommand},
      // Names are matched whole and case-sensitively.
      {{"comments", "ad"}, K::InvalidSubcommand},
      {{"comments", "Add"}, K::InvalidSubcommand},
      {{"comments", "add", "--fil", "f", "--line", "1", "--comment", "c"}, K::UnknownArgument},
      // Only global options after a group: a missing subcommand, not the help.
      {{"shelf", "--json"}, K::MissingSubcommand},
      {{"todo", "message", "--json"}, K::MissingSubcommand},
      // Required arguments.
      {{"shelf", "add"}, K::MissingRequiredArgument},
      {{"file", "open", "--line", "3"}, K::MissingRequiredArgument},
      {{"shortcut", "add", "--name", "n"}, K::MissingRequiredArgument},
      {{"qovaspace", "add-project"}, K::MissingRequiredArgument},
      {{"terminal", "send", "text"}, K::MissingRequiredArgument},
      {{"terminal", "close"}, K::MissingRequiredArgument},
      {{"browser", "navigate", "B"}, K::MissingRequiredArgument},
      {{"browser", "click", "B"}, K::MissingRequiredArgument},
      {{"browser", "fill", "B", "--selector", "s"}, K::MissingRequiredArgument},
      {{"comments", "add", "--file", "f", "--comment", "c"}, K::MissingRequiredArgument},
      {{"comments", "reply", "--id", "c"}, K::MissingRequiredArgument},
      {{"todo", "message", "add", "t"}, K::MissingRequiredArgument},
      {{"todo", "show"}, K::MissingRequiredArgument},
      // Value types and ranges.
      {{"file", "open", "a", "--line", "4294967296"}, K::InvalidValue},
      {{"file", "open", "a", "--line=-1"}, K::InvalidValue},
      {{"file", "open", "a", "--column", "x"}, K::InvalidValue},
      {{"terminal", "wait", "--timeout", "1.5"}, K::InvalidValue},
      {{"terminal", "wait", "--timeout", "abc"}, K::InvalidValue},
      {{"comments", "add", "--file", "f", "--line", "4294967296", "--comment", "c"},
       K::InvalidValue},
      {{"browser", "snapshot", "B", "--max-depth", "2.5"}, K::InvalidValue},
      {{"browser", "wait", "B", "--timeout", "9223372036854775808"}, K::InvalidValue},
      // A value that begins with "-" must be attached; a flag takes no value.
      {{"comments", "add", "--file", "f", "--line", "1", "--comment", "- item"}, K::NoValue},
      {{"comments", "resolve", "--id", "c", "--unresolve=yes"}, K::UnexpectedValue},
      {{"comments", "delete", "--id", "a", "--id", "b"}, K::ArgumentRepeated},
      // Surplus arguments.
      {{"qovaspace", "list-projects", "extra"}, K::UnknownArgument},
      {{"shelf", "list", "x"}, K::UnknownArgument},
      {{"browser", "press", "B", "Enter", "x"}, K::UnknownArgument},
      // The version belongs to the root only.
      {{"shelf", "--version"}, K::UnknownArgument},
  };
  for (const Case& c : cases) {
    // Each argument is wrapped in brackets so that arguments containing spaces, such as "- item",
    // can be read in the trace.
    std::string line;
    for (const auto& a : c.args) line += " [" + a + "]";
    SCOPED_TRACE(line);
    args::ParseOutcome out = parse_args(c.args);
    ASSERT_FALSE(out.ok());
    // On a mismatch, the parser's own text is printed, which shows what it did find wrong.
    EXPECT_EQ(out.exit.kind, c.kind) << out.exit.text;
    EXPECT_EQ(out.exit.status, 2);
    // Every refusal goes to stderr with status 2, whatever its kind.
    EXPECT_FALSE(out.exit.to_stdout);
  }
}

// A subcommand's --help shows its arguments' help texts and defaults, on stdout with status 0.
TEST(GroupGrammar, SubcommandHelpShowsArgumentTexts) {
  // `texts` holds placeholders, help texts and defaults such as "30" and "newPermanentTerminal",
  // all expected in this order.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts;
  };
  // The shortcut case asks with "-h", so the short form is checked alongside "--help".
  const std::vector<Case> cases{
      {{"terminal", "wait", "--help"},
       {"--text <TEXT>", "--wait-exit", "--timeout <TIMEOUT>", "Seconds to wait (1-600)", "30",
        "--terminal-id <TERMINAL_ID>"}},
      {{"comments", "add", "--help"},
       {"--file <FILE>", "--line <LINE>", "--column <COLUMN>", "--end-line <END_LINE>",
        "1-based end line (defaults to start line \u2014 line-only comment)",
        "--end-column <END_COLUMN>", "--comment <COMMENT>", "--parent <PARENT>"}},
      {{"shortcut", "add", "-h"},
       {"--launch-behavior <LAUNCH_BEHAVIOR>", "newPermanentTerminal", "--scope <SCOPE>",
        "\"qovaspace\" (default) or \"project\""}},
      {{"browser", "raw", "--help"},
       {"<METHOD>", "Full method name (e.g. browser.get.text)", "--params <PARAMS>", "{}"}},
      {{"todo", "message", "add", "--help"}, {"<ID>", "--text <TEXT>", "Message body (markdown)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    args::ParseOutcome out = parse_args(c.args);
    ASSERT_FALSE(out.ok());
    // An explicit help request also counts as a failed parse, but it exits 0 and writes to stdout,
    // unlike the bare-group help, which goes to stderr with status 2.
    EXPECT_EQ(out.exit.status, 0);
    EXPECT_TRUE(out.exit.to_stdout);
    expect_in_order(out.exit.text, c.texts);
  }
}

// The binding's errors for matches that a successful parse never produces: each names the first
// missing field in declaration order.
std::string bind_error(const std::vector<std::string>& path,
                       const std::vector<std::pair<std::string, args::Value>>& values = {}) {
  args::Matches root;
  args::Matches* m = &root;
  for (const std::string& name : path) m = &m->set_subcommand(name);
  // Values are set only on the deepest subcommand's matches, which is where binding reads that
  // command's fields.
  for (const auto& [id, v] : values) m->set(id, v);
  args::BindResult<Command> r = bind_command(root);
  // The "(bound)" marker turns an unexpected success into a readable mismatch with the expected
  // message.
  return r.ok() ? "(bound)" : r.error().message;
}

// Each Case holds an error string computed while the table is built, so every bind_error call runs
// before any comparison is made.
TEST(GroupGrammar, BindingErrorsForImpossibleMatches) {
  const std::string kMissing = "The following required argument was not provided: ";
  // Each value has the type its field binds from: text for string fields, a bool for flags such as
  // submit or exit, and a 32-bit unsigned number for the timeout.
  const args::Value text = std::string("x");
  const args::Value no = false;
  const args::Value n32 = std::uint32_t{1};
  struct Case {
    std::string label;
    std::string error;
    std::string expected;
  };
  // Adding the fields one at a time shows the declaration order: "terminal send" given only submit
  // reports text, given text reports terminal_id, and given text and terminal_id reports submit.
  const std::vector<Case> cases{
      {"no subcommand", bind_error({"shelf"}),
       "A subcommand is required but one was not provided."},
      {"unknown subcommand", bind_error({"comments", "help"}),
       "The subcommand 'help' wasn't recognized"},
      {"shelf add", bind_error({"shelf", "add"}), kMissing + "path"},
      {"file open", bind_error({"file", "open"}), kMissing + "path"},
      {"shortcut add", bind_error({"shortcut", "add"}, {{"name", text}, {"command", text}}),
       kMissing + "launch_behavior"},
      {"qovaspace park", bind_error({"qovaspace", "park-project"}), kMissing + "path"},
      {"terminal send", bind_error({"terminal", "send"}, {{"submit", no}}), kMissing + "text"},
      {"terminal send id", bind_error({"terminal", "send"}, {{"text", text}}),
       kMissing + "terminal_id"},
      {"terminal send submit",
       bind_error({"terminal", "send"}, {{"text", text}, {"terminal_id", text}}),
       kMissing + "submit"},
      {"terminal send-key", bind_error({"terminal", "send-key"}, {{"terminal_id", text}}),
       kMissing + "key"},
      {"terminal wait exit", bind_error({"terminal", "wait"}, {{"timeout", n32}}),
       kMissing + "exit"},
      {"terminal wait timeout", bind_error({"terminal", "wait"}, {{"exit", no}}),
       kMissing + "timeout"},
      {"browser list", bind_error({"browser", "list"}), kMissing + "scope"},
      {"browser navigate", bind_error({"browser", "navigate"}, {{"browser_id", text}}),
       kMissing + "url"},
      {"browser wait", bind_error({"browser", "wait"}, {{"browser_id", text}}),
       kMissing + "timeout"},
      {"browser screenshot", bind_error({"browser", "screenshot"}, {{"browser_id", text}}),
       kMissing + "full_page"},
      {"browser raw", bind_error({"browser", "raw"}, {{"method", text}}), kMissing + "params"},
      {"comments add", bind_error({"comments", "add"}, {{"file", text}, {"comment", text}}),
       kMissing + "line"},
      {"comments list", bind_error({"comments", "list"}), kMissing + "status"},
      {"comments resolve", bind_error({"comments", "resolve"}, {{"id", text}}),
       kMissing + "unresolve"},
      {"todo list", bind_error({"todo", "list"}), kMissing + "status"},
      {"todo message", bind_error({"todo", "message"}),
       "A subcommand is required but one was not provided."},
      {"todo message add", bind_error({"todo", "message", "add"}, {{"id", text}}),
       kMissing + "text"},
      {"todo message unknown", bind_error({"todo", "message", "remove"}),
       "The subcommand 'remove' wasn't recognized"},
  };
  // The label is streamed with the failure because this loop sets no SCOPED_TRACE.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace zorvel
