/*
 * Builds the `zorvel` grammar from one static table of subcommand rows and maps a finished parse
 * back onto that table. declare walks the rows recursively to add subcommands and arguments to the
 * parser, bind_level walks the parsed matches down the same rows by name until it reaches a leaf,
 * and command_to_request and rendering_of then use the chosen row's own hooks. Command keeps a
 * pointer into the table returned by subcommands(); that table is a function-local static, so the
 * pointer stays valid for the rest of the run.
 */
#include "cli/src/main/command.h"

#include <string>

namespace zorvel {

namespace {

// Copies the spec field by field. default_value is optional, so it is set only when the spec has
// one, and is then turned into an owned std::string.
args::Arg to_arg(const Argument& spec) {
  args::Arg a;
  a.id = spec.id;
  a.long_name = spec.long_name;
  a.value_name = spec.value_name;
  a.type = spec.type;
  a.required = spec.required;
  if (spec.default_value) a.default_value = std::string(*spec.default_value);
  a.help = spec.help;
  return a;
}

// The grammar of `rows` under `parent`, in row order; every group requires a subcommand.
void declare(args::Command& parent, Subcommands rows) {
  for (const Subcommand& row : rows) {
    args::Command& sub = parent.add_subcommand(row.name, row.about);
    for (const Argument& a : row.args) sub.add_arg(to_arg(a));
    // A row with no children is a leaf and only contributes its arguments. A group recurses one
    // level deeper, so the grammar nests exactly as deep as the table does.
    if (row.subcommands.size() == 0) continue;
    sub.require_subcommand();
    declare(sub, row.subcommands);
  }
}

// One level of binding: the chosen row by exact name, then the level below it or, for a leaf,
// its values.
args::BindResult<Command> bind_level(Subcommands rows, const args::Matches& m) {
  // Without a chosen subcommand at this level, binding fails here, for example when a group is
  // named but none of its children is.
  const args::Matches* sub = m.subcommand();
  if (sub == nullptr) return common::Failure(args::missing_subcommand());
  for (const Subcommand& row : rows) {
    // Rows are matched by exact name, and the first row with that name wins.
    if (row.name != m.subcommand_name()) continue;
    if (row.subcommands.size() != 0) return bind_level(row.subcommands, *sub);
    // A flag, a required argument and one with a default always have a value after a parse.
    for (const Argument& a : row.args) {
      // For example, help's positional "method" is neither required nor defaulted nor a flag, so
      // it may be absent; help_request copes with that.
      const bool always = a.required || a.default_value || a.type == args::ValueType::Flag;
      if (always && !sub->contains(a.id)) return common::Failure(args::missing_argument(a.id));
    }
    // The values of this level are copied into Command together with a pointer to the row.
    return Command{&row, *sub};
  }
  return common::Failure(args::unrecognized_subcommand(m.subcommand_name()));
}

// Searches depth-first in row order: a row is checked before its children, and its children before
// its next sibling. The first row that has a rendering and an equal method is returned.
Rendering find_rendering(Subcommands rows, std::string_view method) {
  for (const Subcommand& row : rows) {
    if (row.render != nullptr && row.method == method) return row.render;
    if (const Rendering r = find_rendering(row.subcommands, method)) return r;
  }
  return nullptr;
}

// "method" is left out, not sent as null, when METHOD was not given.
Request help_request(const Subcommand& row, const args::Matches& values) {
  json::Object params;
  // When METHOD is absent, params stays an empty object.
  if (std::optional<std::string> method = values.get_text("method")) {
    params.emplace("method", std::move(*method));
  }
  return {std::string(row.method), std::move(params)};
}

}  // namespace

Subcommands subcommands() {
  // Built on the first call only; later calls return the same table, which is what keeps Command's
  // row pointers valid.
  static const Subcommands kRoot = {
      {"ping", "Health check; returns app version and protocol version", "ping", render_ping},
      {"whoami", "Returns the channel client's resolved context (surface, qovaspace, project)",
       "whoami", render_whoami},
      {"help",
       "List all supported methods, or describe one when METHOD is given",
       "help",
       render_help,
       {Argument::positional("method", "METHOD")
            .with_help("When provided, returns the full schema for just that method")},
       help_request},
      shelf_group(),
      terminal_group(),
      file_group(),
      shortcut_group(),
      browser_group(),
      qovaspace_group(),
      comments_group(),
      todo_group(),
  };
  return kRoot;
}

args::Command build_command_line() {
  args::Command root("zorvel", "Zorvel IDE agent CLI");
  root.version = ZORVEL_VERSION;  // the project version, from the build
  // A bare `zorvel` with no subcommand is a parse error.
  root.require_subcommand();
  // make_global lets --socket and --json appear at any level of the command line, not only before
  // the first subcommand.
  root.add_arg(
      args::Arg::option("socket", "socket", "SOCKET", args::ValueType::Path)
          .with_help(
              "Override the Unix socket path (default: $ZORVEL_SOCKET or bundle-scoped path)")
          .make_global());
  root.add_arg(args::Arg::flag("json", "json")
                   .with_help("Print machine-readable JSON instead of a human-readable summary")
                   .make_global());
  declare(root, subcommands());
  return root;
}

args::BindResult<Command> bind_command(const args::Matches& root) {
  return bind_level(subcommands(), root);
}

// Dispatches through the request hook of the row that was bound, for example help_request for
// help.
Request command_to_request(const Command& command) {
  return command.subcommand->request(*command.subcommand, command.values);
}

Rendering rendering_of(std::string_view method) {
  return find_rendering(subcommands(), method);
}

}  // namespace zorvel
