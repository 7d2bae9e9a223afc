// The `qovaspace` command group: projects of the focused QovaSpace.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

struct QovaSpaceCommand {
  struct AddProject {
    std::string path;
  };
  struct RemoveProject {
    std::string path;
  };
  struct ParkProject {
    std::string path;
  };
  struct ActivateProject {
    std::string path;
  };
  struct ListProjects {};
  std::variant<AddProject, RemoveProject, ParkProject, ActivateProject, ListProjects> value;
};

void add_qovaspace_subcommands(args::Command& group);
args::BindResult<QovaSpaceCommand> bind_qovaspace(const args::Matches& group_matches);
Request qovaspace_to_request(const QovaSpaceCommand& c);
// Empty: every qovaspace result prints as pretty JSON, the fallback of the dispatch.
std::span<const RenderingEntry> qovaspace_renderings();

}  // namespace zorvel
