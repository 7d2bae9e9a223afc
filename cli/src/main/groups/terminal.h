// The `terminal` command group: list, create, write to, close and wait on terminals.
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

// One parsed `terminal` invocation; the alternatives follow the order of the group's subcommands.
struct TerminalCommand {
  struct List {};
  struct Create {
    // Unset, rather than empty, when --cwd or --name is not given.
    std::optional<std::string> cwd;
    std::optional<std::string> name;
  };
  struct Send {
    std::string text;
    std::string terminal_id;
    bool submit = false;
  };
  struct SendKey {
    std::string key;
    std::string terminal_id;
  };
  struct Close {
    std::string terminal_id;
  };
  struct Wait {
    // The text and the exit condition may both be set, or neither; the struct itself requires
    // neither.
    std::optional<std::string> text;
    bool exit = false;
    // Same value as the grammar's "30" default for --timeout.
    std::uint32_t timeout = 30;
    // Optional here, whereas Send, SendKey and Close each require a terminal id.
    std::optional<std::string> terminal_id;
  };
  std::variant<List, Create, Send, SendKey, Close, Wait> value;
};

void add_terminal_subcommands(args::Command& group);
args::BindResult<TerminalCommand> bind_terminal(const args::Matches& group_matches);
Request terminal_to_request(const TerminalCommand& c);
std::span<const RenderingEntry> terminal_renderings();

}  // namespace zorvel
