// The `shelf` command group: add, list and remove shelf entries.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

// One parsed `shelf` invocation; the variant alternative that is set is the subcommand that was
// given.
struct ShelfCommand {
  struct Add {
    std::string path;
    // False unless the invocation sets it, since the field's default is false.
    bool select = false;
  };
  struct List {};
  struct Remove {
    std::string path;
  };
  std::variant<Add, List, Remove> value;
};

void add_shelf_subcommands(args::Command& group);
// Reads the group's matches into a ShelfCommand; a failure comes back as the BindResult's error
// rather than as an exception.
args::BindResult<ShelfCommand> bind_shelf(const args::Matches& group_matches);
Request shelf_to_request(const ShelfCommand& c);
std::span<const RenderingEntry> shelf_renderings();

}  // namespace zorvel
