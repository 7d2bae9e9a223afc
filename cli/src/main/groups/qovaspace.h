// The `qovaspace` command group: projects of the focused QovaSpace.
#pragma once

#include <string>
#include <variant>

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

}  // namespace zorvel
