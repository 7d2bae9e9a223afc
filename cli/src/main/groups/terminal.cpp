// The `terminal` command group: list, create, write to, close and wait on terminals.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::ValueType;

namespace {

// Builds the shared --terminal-id option. It is constexpr, so each table row can call it inline.
// The required form differs only in its required flag and in help text ending with "(required)".
constexpr Argument terminal_id_option(bool required) {
  const Argument a = Argument::option("terminal_id", "terminal-id", "TERMINAL_ID");
  if (required) return a.make_required().with_help("Tagged or bare terminal UUID (required)");
  return a.with_help("Tagged or bare terminal UUID");
}

// One line per terminal: a "*" column when it is focused and an "@" column when it is the caller's
// own, then id, title and cwd. For example, a focused caller gives `*@ ID  TITLE  CWD`, and any
// other terminal gives three leading spaces.
void render_list(const json::Value& r, std::string& out) {
  groups::render_list(r, "terminals", "(no terminals)\n", out, [&](const json::Value& e) {
    out += is_true(e, "focused") ? "*" : " ";
    out += is_true(e, "is_caller") ? "@" : " ";
    out += " ";
    out += text_member(e, "terminal_id", "?");
    out += "  ";
    out += text_member(e, "title", "?");
    out += "  ";
    out += text_member(e, "cwd", "?");
    out += "\n";
  });
}

void render_create(const json::Value& r, std::string& out) {
  out += "created: ";
  out += text_member(r, "terminal_id", "?");
  out += "\n";
}

// Shared by send, send-key and close, which report only success; the result's contents are
// ignored.
void render_ok(const json::Value&, std::string& out) {
  out += "ok\n";
}

// Not matched wins over everything else the host sent; a matched wait then names what matched:
// the text, else the exit code, else nothing more.
void render_wait(const json::Value& r, std::string& out) {
  // A missing or non-boolean "matched" also counts as a timeout.
  if (!is_true(r, "matched")) {
    out += "timeout\n";
    return;
  }
  // has_text is used rather than text_member, so an empty matched text still prints "matched: "
  // instead of falling through to exit_code.
  if (groups::has_text(r, "text")) {
    out += "matched: ";
    out += text_member(r, "text");
    out += "\n";
    return;
  }
  // Only an integer in the signed 64-bit range is printed; 3.0 or the text "3" falls through to
  // the bare "matched".
  if (auto code = groups::i64_member(r, "exit_code")) {
    out += "exited: ";
    out += std::to_string(*code);
    out += "\n";
    return;
  }
  out += "matched\n";
}

}  // namespace

const Subcommand& terminal_group() {
  // Built on the first call and shared afterwards. "wait" accepts --text and --wait-exit together
  // or apart, and its field is named "exit" while the flag word is "wait-exit". The timeout
  // default "30" is given as text and read as U32 like typed input.
  static const Subcommand kGroup{
      .name = "terminal",
      .about = "Terminal operations",
      .subcommands = {
          {"list", "List all terminals in the focused qovaspace", "terminal.list", render_list},
          {"create",
           "Spawn a new terminal",
           "terminal.create",
           render_create,
           {Argument::option("cwd", "cwd", "CWD")
                .with_help("Absolute path for the working directory"),
            Argument::option("name", "name", "NAME").with_help("Custom tab title")}},
          {"send",
           "Inject text into a terminal",
           "terminal.send",
           render_ok,
           {Argument::positional("text", "TEXT").make_required().with_help("Text to send"),
            terminal_id_option(true),
            Argument::flag("submit", "submit").with_help("Append newline after text")}},
          {"send-key",
           "Send a named key event (Enter, Ctrl+C, Tab, arrows, etc.)",
           "terminal.send_key",
           render_ok,
           {Argument::positional("key", "KEY").make_required().with_help("Key name"),
            terminal_id_option(true)}},
          {"close", "Close a terminal", "terminal.close", render_ok, {terminal_id_option(true)}},
          {"wait",
           "Block until output matches text or the process exits",
           "terminal.wait",
           render_wait,
           {Argument::option("text", "text", "TEXT")
                .with_help("Wait until this substring appears in output"),
            Argument::flag("exit", "wait-exit").with_help("Wait until the terminal process exits"),
            Argument::option("timeout", "timeout", "TIMEOUT", ValueType::U32)
                .with_default("30")
                .with_help("Seconds to wait (1-600)"),
            terminal_id_option(false)}},
      }};
  return kGroup;
}

}  // namespace zorvel
