// The `qovaspace` command group: projects of the focused QovaSpace. No method of this group has a
// rendering of its own: every result prints as pretty JSON, the fallback of the dispatch.
#include "cli/src/main/command.h"

namespace zorvel {

namespace {

constexpr Argument project_path(std::string_view help) {
  return Argument::positional("path", "PATH").make_required().with_help(help);
}

}  // namespace

const Subcommand& qovaspace_group() {
  static const Subcommand kGroup{
      .name = "qovaspace",
      .about = "QovaSpace project operations",
      .subcommands = {
          {"add-project",
           "Add a project folder to the focused qovaspace and focus it",
           "qovaspace.addProject",
           nullptr,
           {project_path("Absolute path to the project directory")}},
          {"remove-project",
           "Remove a project from the focused qovaspace, closing its terminals/browsers",
           "qovaspace.removeProject",
           nullptr,
           {project_path("Absolute path of the project to remove")}},
          {"park-project",
           "Park a project in the focused qovaspace, persisting state and terminating sessions",
           "qovaspace.parkProject",
           nullptr,
           {project_path("Absolute path of the project to park")}},
          {"activate-project",
           "Activate (unpark) a parked project in the focused qovaspace and focus it",
           "qovaspace.activateProject",
           nullptr,
           {project_path("Absolute path of the parked project to activate")}},
          {"list-projects", "List active, parked, and unresolved projects in the focused qovaspace",
           "qovaspace.listProjects"},
      }};
  return kGroup;
}

}  // namespace zorvel
