// The `file` command group: open a file in the host's editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zorvel {

struct FileCommand {
  struct Open {
    std::string path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
  };
  std::variant<Open> value;
};

}  // namespace zorvel
