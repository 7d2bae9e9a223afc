// The `shelf` command group: add, list and remove shelf entries.
#pragma once

#include <string>
#include <variant>

namespace zorvel {

struct ShelfCommand {
  struct Add {
    std::string path;
    bool select = false;
  };
  struct List {};
  struct Remove {
    std::string path;
  };
  std::variant<Add, List, Remove> value;
};

}  // namespace zorvel
