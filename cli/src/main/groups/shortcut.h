// The `shortcut` command group: saved terminal shortcuts.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

// One parsed `shortcut` invocation; the variant alternative that is set is the subcommand that was
// given.
struct ShortcutCommand {
  struct List {};
  struct Add {
    std::string name;
    std::string command;
    std::string launch_behavior = "newPermanentTerminal";
    // These defaults are the same texts as the --launch-behavior and --scope defaults in the
    // argument grammar, so an unset field and an omitted option agree.
    std::string scope = "qovaspace";
  };
  struct Remove {
    std::string id;
  };
  std::variant<List, Add, Remove> value;
};

void add_shortcut_subcommands(args::Command& group);
args::BindResult<ShortcutCommand> bind_shortcut(const args::Matches& group_matches);
Request shortcut_to_request(const ShortcutCommand& c);
std::span<const RenderingEntry> shortcut_renderings();

}  // namespace zorvel
