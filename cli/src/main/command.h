// The command line of `zorvel`: one row per subcommand, and the parsed command line that a run
// uses. The grammar, the binding, the request and the choice of rendering all follow from the
// rows, so a subcommand is added by adding its row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

struct Subcommand;

// What a subcommand sends, from its row and its parsed values.
using BuildRequest = Request (*)(const Subcommand& row, const args::Matches& values);

// The row's method with every argument under its own id: the value as parsed, null for an
// optional argument that was not given.
Request send_by_id(const Subcommand& row, const args::Matches& values);
json::Object params_by_id(const Subcommand& row, const args::Matches& values);

// One subcommand: a leaf sends one method and renders its result; a group holds subcommands
// (and requires one) and sends nothing.
struct Subcommand {
  std::string name;
  std::string about;
  std::string method;
  Rendering render = nullptr;  // nullptr: the dispatch's fallback for `method`
  std::vector<args::Arg> args = {};
  BuildRequest request = send_by_id;
  std::vector<Subcommand> subcommands = {};  // a group's, in help order
};

// A group's row.
Subcommand group(std::string name, std::string about, std::vector<Subcommand> subcommands);

// The rows, one function per file of groups/.
std::vector<Subcommand> top_level_subcommands();  // ping, whoami, help
Subcommand shelf_group();
Subcommand terminal_group();
Subcommand file_group();
Subcommand shortcut_group();
Subcommand browser_group();
Subcommand qovaspace_group();
Subcommand comments_group();
Subcommand todo_group();

// The subcommands of the root, in help order; built once, they live for the whole run.
const std::vector<Subcommand>& subcommands();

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
