// The `file` command group: open a file in the host's editor.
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

struct FileCommand {
  struct Open {
    std::string path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
  };
  std::variant<Open> value;
};

void add_file_subcommands(args::Command& group);
args::BindResult<FileCommand> bind_file(const args::Matches& group_matches);
Request file_to_request(const FileCommand& c);
std::span<const RenderingEntry> file_renderings();

}  // namespace zorvel
