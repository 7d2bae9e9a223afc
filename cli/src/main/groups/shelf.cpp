#include "cli/src/main/groups/shelf.h"

#include <array>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;

void add_shelf_subcommands(args::Command& group) {
  group.add_subcommand("add", "Add a file or folder to the shelf")
      .add_arg(Arg::positional("path", "PATH")
                   .make_required()
                   .with_help("Path to add. Absolute, or relative to $ZORVEL_PROJECT_PATH"))
      .add_arg(Arg::flag("select", "select").with_help("Make this the selected shelf item"));
  group.add_subcommand("list", "List all shelf entries");
  group.add_subcommand("remove", "Remove a file or folder from the shelf")
      .add_arg(Arg::positional("path", "PATH")
                   .make_required()
                   .with_help("Path to remove (matches the path used when adding)"));
}

args::BindResult<ShelfCommand> bind_shelf(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<ShelfCommand>;
  static constexpr std::array<Binder, 3> kBinders{{
      {"add",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<ShelfCommand>(f,
                                             ShelfCommand::Add{f.text("path"), f.flag("select")});
       }},
      {"list",
       [](const args::Matches&) -> args::BindResult<ShelfCommand> {
         return ShelfCommand{ShelfCommand::List{}};
       }},
      {"remove",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<ShelfCommand>(f, ShelfCommand::Remove{f.text("path")});
       }},
  }};
  return groups::bind_subcommand<ShelfCommand>(group_matches, kBinders);
}

namespace {

struct ToRequest {
  Request operator()(const ShelfCommand::Add& a) const {
    return {"shelf.add", json::Object{{"path", a.path}, {"select", a.select}}};
  }
  Request operator()(const ShelfCommand::List&) const { return {"shelf.list", json::Object{}}; }
  Request operator()(const ShelfCommand::Remove& r) const {
    return {"shelf.remove", json::Object{{"path", r.path}}};
  }
};

void render_add(const json::Value& r, std::string& out) {
  out += is_true(r, "added") ? "added" : "already shelved";
  out += ": ";
  out += text_member(r, "path", "?");
  out += " [";
  out += text_member(r, "kind", "?");
  out += "]";
  if (is_true(r, "selected")) out += " (selected)";
  out += "\n";
}

void render_list(const json::Value& r, std::string& out) {
  groups::render_list(r, "items", "(shelf is empty)\n", out, [&](const json::Value& e) {
    out += is_true(e, "selected") ? "*" : " ";
    out += " [";
    out += text_member(e, "kind", "?");
    out += "] ";
    out += text_member(e, "path", "?");
    // Only an explicit false marks an entry as missing; an absent or odd value says nothing.
    const json::Value* exists = e.find("exists");
    if (exists != nullptr && exists->is_bool() && !exists->as_bool()) out += "  (missing)";
    out += "\n";
  });
}

void render_remove(const json::Value& r, std::string& out) {
  out += is_true(r, "removed") ? "removed\n" : "not in shelf\n";
}

constexpr std::array<RenderingEntry, 3> kRenderings{{
    {"shelf.add", render_add},
    {"shelf.list", render_list},
    {"shelf.remove", render_remove},
}};

}  // namespace

Request shelf_to_request(const ShelfCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> shelf_renderings() {
  return kRenderings;
}

}  // namespace zorvel
