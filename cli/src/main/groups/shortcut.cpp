// The `shortcut` command group: saved terminal shortcuts.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

namespace {

// One indented line per shortcut, `  [scope] name: command`, with "?" for each missing or non-text
// member; a result without a "shortcuts" list prints nothing, and an empty list prints "(no
// shortcuts)".
void render_list(const json::Value& r, std::string& out) {
  groups::render_list(r, "shortcuts", "(no shortcuts)\n", out, [&](const json::Value& e) {
    out += "  [";
    out += text_member(e, "scope", "?");
    out += "] ";
    out += text_member(e, "name", "?");
    out += ": ";
    out += text_member(e, "command", "?");
    out += "\n";
  });
}

// Echoes the scope and name that the host reports for the new shortcut, not the ones that were
// typed, each "?" when absent.
void render_add(const json::Value& r, std::string& out) {
  out += "added [";
  out += text_member(r, "scope", "?");
  out += "]: ";
  out += text_member(r, "name", "?");
  out += "\n";
}

// Anything but the boolean true for "removed" reads as "not found": a missing member, false, or a
// text.
void render_remove(const json::Value& r, std::string& out) {
  out += is_true(r, "removed") ? "removed\n" : "not found\n";
}

}  // namespace

const Subcommand& shortcut_group() {
  // A function-local static, built on the first call and shared by every later one. Each row pairs
  // a command word and its help with the host method and the rendering of its result. Only "add"
  // has defaults: --launch-behavior and --scope.
  static const Subcommand kGroup{
      .name = "shortcut",
      .about = "Shortcut operations",
      .subcommands = {
          {"list", "List saved terminal shortcuts", "shortcut.list", render_list},
          {"add",
           "Register a new terminal shortcut",
           "shortcut.add",
           render_add,
           {Argument::option("name", "name", "NAME").make_required().with_help("Display name"),
            Argument::option("command", "command", "COMMAND")
                .make_required()
                .with_help("Command line to run"),
            Argument::option("launch_behavior", "launch-behavior", "LAUNCH_BEHAVIOR")
                .with_default("newPermanentTerminal")
                .with_help("One of: currentTerminal, newPermanentTerminal, newTemporaryTerminal"),
            Argument::option("scope", "scope", "SCOPE")
                .with_default("qovaspace")
                .with_help("\"qovaspace\" (default) or \"project\"")}},
          {"remove",
           "Remove a shortcut by ID",
           "shortcut.remove",
           render_remove,
           {Argument::positional("id", "ID")
                .make_required()
                .with_help("UUID of the shortcut (from `shortcut list` output)")}},
      }};
  return kGroup;
}

}  // namespace zorvel
