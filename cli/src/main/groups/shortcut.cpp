#include "cli/src/main/groups/shortcut.h"

#include <array>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;

void add_shortcut_subcommands(args::Command& group) {
  group.add_subcommand("list", "List saved terminal shortcuts");
  group.add_subcommand("add", "Register a new terminal shortcut")
      .add_arg(Arg::option("name", "name", "NAME").make_required().with_help("Display name"))
      .add_arg(Arg::option("command", "command", "COMMAND")
                   .make_required()
                   .with_help("Command line to run"))
      .add_arg(
          Arg::option("launch_behavior", "launch-behavior", "LAUNCH_BEHAVIOR")
              .with_default("newPermanentTerminal")
              .with_help("One of: currentTerminal, newPermanentTerminal, newTemporaryTerminal"))
      .add_arg(Arg::option("scope", "scope", "SCOPE")
                   .with_default("qovaspace")
                   .with_help("\"qovaspace\" (default) or \"project\""));
  group.add_subcommand("remove", "Remove a shortcut by ID")
      .add_arg(Arg::positional("id", "ID")
                   .make_required()
                   .with_help("UUID of the shortcut (from `shortcut list` output)"));
}

args::BindResult<ShortcutCommand> bind_shortcut(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<ShortcutCommand>;
  static constexpr std::array<Binder, 3> kBinders{{
      {"list",
       [](const args::Matches&) -> args::BindResult<ShortcutCommand> {
         return ShortcutCommand{ShortcutCommand::List{}};
       }},
      {"add",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<ShortcutCommand>(
             f, ShortcutCommand::Add{f.text("name"), f.text("command"), f.text("launch_behavior"),
                                     f.text("scope")});
       }},
      {"remove",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<ShortcutCommand>(f, ShortcutCommand::Remove{f.text("id")});
       }},
  }};
  return groups::bind_subcommand<ShortcutCommand>(group_matches, kBinders);
}

namespace {

struct ToRequest {
  Request operator()(const ShortcutCommand::List&) const {
    return {"shortcut.list", json::Object{}};
  }
  Request operator()(const ShortcutCommand::Add& a) const {
    return {"shortcut.add", json::Object{{"command", a.command},
                                         {"launch_behavior", a.launch_behavior},
                                         {"name", a.name},
                                         {"scope", a.scope}}};
  }
  Request operator()(const ShortcutCommand::Remove& r) const {
    return {"shortcut.remove", json::Object{{"id", r.id}}};
  }
};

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

void render_add(const json::Value& r, std::string& out) {
  out += "added [";
  out += text_member(r, "scope", "?");
  out += "]: ";
  out += text_member(r, "name", "?");
  out += "\n";
}

void render_remove(const json::Value& r, std::string& out) {
  out += is_true(r, "removed") ? "removed\n" : "not found\n";
}

constexpr std::array<RenderingEntry, 3> kRenderings{{
    {"shortcut.list", render_list},
    {"shortcut.add", render_add},
    {"shortcut.remove", render_remove},
}};

}  // namespace

Request shortcut_to_request(const ShortcutCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> shortcut_renderings() {
  return kRenderings;
}

}  // namespace zorvel
