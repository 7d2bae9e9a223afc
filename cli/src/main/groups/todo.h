// The `todo` command group (with its nested `message` group): quick todos and their threads.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

struct TodoMessageCommand {
  struct Add {
    std::string id;
    std::string text;
  };
  std::variant<Add> value;
};

struct TodoCommand {
  struct Add {
    std::string text;
    // Unset when --project is absent. The grammar's help mentions $ZORVEL_PROJECT_PATH as the
    // fallback, but this struct does not read it.
    std::optional<std::string> project;
    std::optional<std::string> body;
    std::optional<std::string> color;
    std::optional<std::string> file;
  };
  struct List {
    std::optional<std::string> project;
    // Same text as the grammar's --status default, so an omitted option and an unset field agree.
    std::string status = "active";
  };
  struct Complete {
    std::string id;
  };
  struct Reopen {
    std::string id;
  };
  struct Update {
    // Only id is required. Each optional field stays unset when its option is absent, so an update
    // may name no field, one field or all three.
    std::string id;
    std::optional<std::string> text;
    std::optional<std::string> body;
    std::optional<std::string> color;
  };
  struct Remove {
    std::string id;
  };
  struct Show {
    std::string id;
  };
  using Message = TodoMessageCommand;
  std::variant<Add, List, Complete, Reopen, Update, Remove, Show, Message> value;
};

// Also declares the nested group `message` with its own subcommand.
void add_todo_subcommands(args::Command& group);
args::BindResult<TodoCommand> bind_todo(const args::Matches& group_matches);
Request todo_to_request(const TodoCommand& c);
std::span<const RenderingEntry> todo_renderings();

}  // namespace zorvel
