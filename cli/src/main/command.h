// The parsed command line of `zorvel`: the chosen subcommand with its arguments, and the grammar
// and binding that produce it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/src/main/groups/browser.h"
#include "cli/src/main/groups/comments.h"
#include "cli/src/main/groups/file.h"
#include "cli/src/main/groups/qovaspace.h"
#include "cli/src/main/groups/shelf.h"
#include "cli/src/main/groups/shortcut.h"
#include "cli/src/main/groups/terminal.h"
#include "cli/src/main/groups/todo.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

struct PingCommand {};
struct WhoamiCommand {};
struct HelpCommand {
  std::optional<std::string> method;  // absent when METHOD was not given
};

// One alternative per top-level subcommand, in declaration (and help) order.
struct Command {
  std::variant<PingCommand, WhoamiCommand, HelpCommand, ShelfCommand, TerminalCommand, FileCommand,
               ShortcutCommand, BrowserCommand, QovaSpaceCommand, CommentsCommand, TodoCommand>
      value;
};

struct Cli {
  std::optional<std::string> socket;  // --socket, never empty; operating-system path bytes
  bool json = false;                  // --json at any level
  Command command;
};

// The whole grammar: root "zorvel" with its global options and every subcommand.
args::Command build_command_line();

// The top-level frame of the binding: the chosen subcommand's variant, or a binding error.
args::BindResult<Command> bind_command(const args::Matches& root);

// The method name and params that a command sends. Never fails.
Request command_to_request(const Command& command);

}  // namespace zorvel
