// The `shortcut` command group: saved terminal shortcuts.
#pragma once

#include <string>
#include <variant>

namespace zorvel {

struct ShortcutCommand {
  struct List {};
  struct Add {
    std::string name;
    std::string command;
    std::string launch_behavior = "newPermanentTerminal";
    std::string scope = "qovaspace";
  };
  struct Remove {
    std::string id;
  };
  std::variant<List, Add, Remove> value;
};

}  // namespace zorvel
