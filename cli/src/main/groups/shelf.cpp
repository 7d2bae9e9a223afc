// The `shelf` command group: add, list and remove shelf entries.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

namespace {

// When "added" is false or missing, the entry counts as already shelved. For example, this prints
// "already shelved: /p/x [file] (selected)".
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
    // A "*" marks the selected entry, and the space keeps the rows that are not selected in line
    // with it.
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

// Any result that is not an explicit true "removed" prints "not in shelf".
void render_remove(const json::Value& r, std::string& out) {
  out += is_true(r, "removed") ? "removed\n" : "not in shelf\n";
}

}  // namespace

// The static table is built once, on the first call. `list` takes no arguments, and every row has
// its own renderer.
const Subcommand& shelf_group() {
  static const Subcommand kGroup{
      .name = "shelf",
      .about = "Shelf operations",
      .subcommands = {
          {"add",
           "Add a file or folder to the shelf",
           "shelf.add",
           render_add,
           {Argument::positional("path", "PATH")
                .make_required()
                .with_help("Path to add. Absolute, or relative to $ZORVEL_PROJECT_PATH"),
            Argument::flag("select", "select").with_help("Make this the selected shelf item")}},
          {"list", "List all shelf entries", "shelf.list", render_list},
          {"remove",
           "Remove a file or folder from the shelf",
           "shelf.remove",
           render_remove,
           {Argument::positional("path", "PATH")
                .make_required()
                .with_help("Path to remove (matches the path used when adding)")}},
      }};
  return kGroup;
}

}  // namespace zorvel
