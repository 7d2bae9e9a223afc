// The parsed command line of `zorvel` and the steps that the rows of subcommand.h give it: the
// grammar, the binding, the request and the choice of rendering.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/src/main/request.h"
#include "cli/src/main/subcommand.h"
#include "common/args/args.h"

namespace zorvel {

// The subcommands of the root, in help order; static, so they live for the whole run.
Subcommands subcommands();

// The chosen leaf and its parsed values.
struct Command {
  const Subcommand* subcommand = nullptr;  // a row of subcommands()
  args::Matches values;
};

struct Cli {
  std::optional<std::string> socket;  // --socket, never empty; operating-system path bytes
  bool json = false;                  // --json at any level
  Command command;
};

// The whole grammar: root "zorvel" with its global options and every subcommand.
args::Command build_command_line();

// The chosen leaf, or a binding error: a missing or unknown subcommand at any level, or the
// first argument (in declaration order) that must have a value and has none.
args::BindResult<Command> bind_command(const args::Matches& root);

// The method name and params that a command sends. Never fails.
Request command_to_request(const Command& command);

// The rendering of the leaf that sends `method` (matched whole and case-sensitively); nullptr when
// no leaf that sends it has one.
Rendering rendering_of(std::string_view method);

}  // namespace zorvel
