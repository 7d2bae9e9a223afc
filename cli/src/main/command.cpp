#include "cli/src/main/command.h"

#include <type_traits>

namespace zorvel {

namespace {

// One entry per group: its name, about text, how its subcommands are declared and bound.
template <class G>
struct Group {
  std::string_view name;
  std::string_view about;
  void (*add_subcommands)(args::Command& group);
  args::BindResult<G> (*bind)(const args::Matches& group_matches);
};

template <class G>
void declare(args::Command& root, const Group<G>& g) {
  args::Command& group = root.add_subcommand(std::string(g.name), std::string(g.about));
  group.require_subcommand();
  g.add_subcommands(group);
}

template <class G>
args::BindResult<Command> bind_group(const Group<G>& g, const args::Matches& group_matches) {
  args::BindResult<G> bound = g.bind(group_matches);
  if (!bound) return bound.error();
  return Command{std::move(bound).value()};
}

constexpr Group<ShelfCommand> kShelf{"shelf", "Shelf operations", add_shelf_subcommands,
                                     bind_shelf};
constexpr Group<TerminalCommand> kTerminal{"terminal", "Terminal operations",
                                           add_terminal_subcommands, bind_terminal};
constexpr Group<FileCommand> kFile{"file", "File operations", add_file_subcommands, bind_file};
constexpr Group<ShortcutCommand> kShortcut{"shortcut", "Shortcut operations",
                                           add_shortcut_subcommands, bind_shortcut};
constexpr Group<BrowserCommand> kBrowser{"browser", "Browser operations", add_browser_subcommands,
                                         bind_browser};
constexpr Group<QovaSpaceCommand> kQovaSpace{"qovaspace", "QovaSpace project operations",
                                             add_qovaspace_subcommands, bind_qovaspace};
constexpr Group<CommentsCommand> kComments{"comments", "File comment operations (F049)",
                                           add_comments_subcommands, bind_comments};
constexpr Group<TodoCommand> kTodo{"todo", "Quick todo / sticky note operations (F053)",
                                   add_todo_subcommands, bind_todo};

}  // namespace

args::Command build_command_line() {
  args::Command root("zorvel", "Zorvel IDE agent CLI");
  root.version = ZORVEL_VERSION;  // the project version, from the build
  root.require_subcommand();
  root.add_arg(
      args::Arg::option("socket", "socket", "SOCKET", args::ValueType::Path)
          .with_help(
              "Override the Unix socket path (default: $ZORVEL_SOCKET or bundle-scoped path)")
          .make_global());
  root.add_arg(args::Arg::flag("json", "json")
                   .with_help("Print machine-readable JSON instead of a human-readable summary")
                   .make_global());
  root.add_subcommand("ping", "Health check; returns app version and protocol version");
  root.add_subcommand(
      "whoami", "Returns the channel client's resolved context (surface, qovaspace, project)");
  root.add_subcommand("help", "List all supported methods, or describe one when METHOD is given")
      .add_arg(args::Arg::positional("method", "METHOD")
                   .with_help("When provided, returns the full schema for just that method"));
  declare(root, kShelf);
  declare(root, kTerminal);
  declare(root, kFile);
  declare(root, kShortcut);
  declare(root, kBrowser);
  declare(root, kQovaSpace);
  declare(root, kComments);
  declare(root, kTodo);
  return root;
}

args::BindResult<Command> bind_command(const args::Matches& root) {
  const args::Matches* sub = root.subcommand();
  if (sub == nullptr) return args::missing_subcommand();
  const std::string& name = root.subcommand_name();
  if (name == "ping") return Command{PingCommand{}};
  if (name == "whoami") return Command{WhoamiCommand{}};
  if (name == "help") return Command{HelpCommand{sub->get_text("method")}};
  if (name == kShelf.name) return bind_group(kShelf, *sub);
  if (name == kTerminal.name) return bind_group(kTerminal, *sub);
  if (name == kFile.name) return bind_group(kFile, *sub);
  if (name == kShortcut.name) return bind_group(kShortcut, *sub);
  if (name == kBrowser.name) return bind_group(kBrowser, *sub);
  if (name == kQovaSpace.name) return bind_group(kQovaSpace, *sub);
  if (name == kComments.name) return bind_group(kComments, *sub);
  if (name == kTodo.name) return bind_group(kTodo, *sub);
  return args::unrecognized_subcommand(name);
}

Request command_to_request(const Command& command) {
  return std::visit(
      [](const auto& c) -> Request {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, PingCommand>) {
          return {"ping", json::Object{}};
        } else if constexpr (std::is_same_v<T, WhoamiCommand>) {
          return {"whoami", json::Object{}};
        } else if constexpr (std::is_same_v<T, HelpCommand>) {
          json::Object params;
          if (c.method) params.emplace("method", *c.method);  // left out when absent
          return {"help", std::move(params)};
        } else if constexpr (std::is_same_v<T, ShelfCommand>) {
          return shelf_to_request(c);
        } else if constexpr (std::is_same_v<T, TerminalCommand>) {
          return terminal_to_request(c);
        } else if constexpr (std::is_same_v<T, FileCommand>) {
          return file_to_request(c);
        } else if constexpr (std::is_same_v<T, ShortcutCommand>) {
          return shortcut_to_request(c);
        } else if constexpr (std::is_same_v<T, BrowserCommand>) {
          return browser_to_request(c);
        } else if constexpr (std::is_same_v<T, QovaSpaceCommand>) {
          return qovaspace_to_request(c);
        } else if constexpr (std::is_same_v<T, CommentsCommand>) {
          return comments_to_request(c);
        } else {
          static_assert(std::is_same_v<T, TodoCommand>);
          return todo_to_request(c);
        }
      },
      command.value);
}

}  // namespace zorvel
