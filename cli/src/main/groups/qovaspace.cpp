#include "cli/src/main/groups/qovaspace.h"

#include <array>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;

namespace {

// The four path-taking subcommands differ only in name, texts, variant and method.
template <class V>
args::BindResult<QovaSpaceCommand> bind_path(const args::Matches& m) {
  groups::Fields f(m);
  return groups::finish<QovaSpaceCommand>(f, V{f.text("path")});
}

}  // namespace

void add_qovaspace_subcommands(args::Command& group) {
  struct PathSubcommand {
    const char* name;
    const char* about;
    const char* help;
  };
  static constexpr std::array<PathSubcommand, 4> kPathSubcommands{{
      {"add-project", "Add a project folder to the focused qovaspace and focus it",
       "Absolute path to the project directory"},
      {"remove-project",
       "Remove a project from the focused qovaspace, closing its terminals/browsers",
       "Absolute path of the project to remove"},
      {"park-project",
       "Park a project in the focused qovaspace, persisting state and terminating sessions",
       "Absolute path of the project to park"},
      {"activate-project",
       "Activate (unpark) a parked project in the focused qovaspace and focus it",
       "Absolute path of the parked project to activate"},
  }};
  for (const auto& s : kPathSubcommands) {
    group.add_subcommand(s.name, s.about)
        .add_arg(Arg::positional("path", "PATH").make_required().with_help(s.help));
  }
  group.add_subcommand("list-projects",
                       "List active, parked, and unresolved projects in the focused qovaspace");
}

args::BindResult<QovaSpaceCommand> bind_qovaspace(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<QovaSpaceCommand>;
  static constexpr std::array<Binder, 5> kBinders{{
      {"add-project", bind_path<QovaSpaceCommand::AddProject>},
      {"remove-project", bind_path<QovaSpaceCommand::RemoveProject>},
      {"park-project", bind_path<QovaSpaceCommand::ParkProject>},
      {"activate-project", bind_path<QovaSpaceCommand::ActivateProject>},
      {"list-projects",
       [](const args::Matches&) -> args::BindResult<QovaSpaceCommand> {
         return QovaSpaceCommand{QovaSpaceCommand::ListProjects{}};
       }},
  }};
  return groups::bind_subcommand<QovaSpaceCommand>(group_matches, kBinders);
}

namespace {

Request path_request(const char* method, const std::string& path) {
  return {method, json::Object{{"path", path}}};
}

struct ToRequest {
  Request operator()(const QovaSpaceCommand::AddProject& c) const {
    return path_request("qovaspace.addProject", c.path);
  }
  Request operator()(const QovaSpaceCommand::RemoveProject& c) const {
    return path_request("qovaspace.removeProject", c.path);
  }
  Request operator()(const QovaSpaceCommand::ParkProject& c) const {
    return path_request("qovaspace.parkProject", c.path);
  }
  Request operator()(const QovaSpaceCommand::ActivateProject& c) const {
    return path_request("qovaspace.activateProject", c.path);
  }
  Request operator()(const QovaSpaceCommand::ListProjects&) const {
    return {"qovaspace.listProjects", json::Object{}};
  }
};

}  // namespace

Request qovaspace_to_request(const QovaSpaceCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> qovaspace_renderings() {
  return {};
}

}  // namespace zorvel
