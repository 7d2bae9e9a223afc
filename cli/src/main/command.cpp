#include "cli/src/main/command.h"

#include <type_traits>
#include <variant>

namespace zorvel {

namespace {

// The grammar of `rows` under `parent`, in row order; every group requires a subcommand.
void declare(args::Command& parent, const std::vector<Subcommand>& rows) {
  for (const Subcommand& row : rows) {
    args::Command& sub = parent.add_subcommand(row.name, row.about);
    for (const args::Arg& a : row.args) sub.add_arg(a);
    if (row.subcommands.empty()) continue;
    sub.require_subcommand();
    declare(sub, row.subcommands);
  }
}

// One level of binding: the chosen row by exact name, then the level below it or, for a leaf,
// its values.
args::BindResult<Command> bind_level(const std::vector<Subcommand>& rows, const args::Matches& m) {
  const args::Matches* sub = m.subcommand();
  if (sub == nullptr) return args::missing_subcommand();
  for (const Subcommand& row : rows) {
    if (row.name != m.subcommand_name()) continue;
    if (!row.subcommands.empty()) return bind_level(row.subcommands, *sub);
    // A flag, a required argument and one with a default always have a value after a parse.
    for (const args::Arg& a : row.args) {
      const bool always = a.required || a.default_value || a.type == args::ValueType::Flag;
      if (always && !sub->contains(a.id)) return args::missing_argument(a.id);
    }
    return Command{&row, *sub};
  }
  return args::unrecognized_subcommand(m.subcommand_name());
}

// A parsed value as a params member: null when absent; a 32-bit value goes out as the number it
// is (JSON values hold 64-bit integers).
json::Value param(const args::Value* v) {
  if (v == nullptr) return json::Value();
  return std::visit(
      [](const auto& x) -> json::Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::uint32_t>) {
          return static_cast<std::uint64_t>(x);
        } else {
          return x;
        }
      },
      *v);
}

Rendering find_rendering(const std::vector<Subcommand>& rows, std::string_view method) {
  for (const Subcommand& row : rows) {
    if (row.render != nullptr && row.method == method) return row.render;
    if (const Rendering r = find_rendering(row.subcommands, method)) return r;
  }
  return nullptr;
}

}  // namespace

json::Object params_by_id(const Subcommand& row, const args::Matches& values) {
  json::Object params;
  for (const args::Arg& a : row.args) params.emplace(a.id, param(values.find(a.id)));
  return params;
}

Request send_by_id(const Subcommand& row, const args::Matches& values) {
  return {row.method, params_by_id(row, values)};
}

Subcommand group(std::string name, std::string about, std::vector<Subcommand> subcommands) {
  Subcommand g{std::move(name), std::move(about), {}};
  g.subcommands = std::move(subcommands);
  return g;
}

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> kRoot = [] {
    std::vector<Subcommand> rows = top_level_subcommands();
    for (Subcommand (*g)() : {shelf_group, terminal_group, file_group, shortcut_group,
                              browser_group, qovaspace_group, comments_group, todo_group}) {
      rows.push_back(g());
    }
    return rows;
  }();
  return kRoot;
}

args::Command build_command_line() {
  args::Command root("zorvel", "Zorvel IDE agent CLI");
  root.version = "0.1.0";
  root.require_subcommand();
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

Request command_to_request(const Command& command) {
  return command.subcommand->request(*command.subcommand, command.values);
}

Rendering rendering_of(std::string_view method) {
  return find_rendering(subcommands(), method);
}

}  // namespace zorvel
