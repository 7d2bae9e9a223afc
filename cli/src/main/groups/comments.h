// The `comments` command group: file comments and their threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

// Holds one alternative per `comments` subcommand. The defaults match the table: status is
// "active", and unresolve is false.
struct CommentsCommand {
  struct Add {
    std::string file;
    // The 0 is only a starting value, because --line is required. Unset options stay std::nullopt,
    // and add_request then fills in the column and end line.
    std::uint32_t line = 0;
    std::optional<std::uint32_t> column;
    std::optional<std::uint32_t> end_line;
    std::optional<std::uint32_t> end_column;
    std::string comment;
    std::optional<std::string> parent;
  };
  struct List {
    std::optional<std::string> file;
    std::string status = "active";
  };
  struct Reply {
    std::string id;
    std::string comment;
  };
  struct Update {
    std::string id;
    std::string comment;
  };
  struct Resolve {
    std::string id;
    bool unresolve = false;
  };
  struct Delete {
    std::string id;
  };
  struct Search {
    std::optional<std::string> query;
    std::optional<std::string> file_prefix;
    std::string status = "active";
  };
  // Exactly one subcommand's fields are held at a time.
  std::variant<Add, List, Reply, Update, Resolve, Delete, Search> value;
};

void add_comments_subcommands(args::Command& group);
args::BindResult<CommentsCommand> bind_comments(const args::Matches& group_matches);
Request comments_to_request(const CommentsCommand& c);
std::span<const RenderingEntry> comments_renderings();

}  // namespace zorvel
