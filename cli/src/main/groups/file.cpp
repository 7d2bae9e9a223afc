#include "cli/src/main/groups/file.h"

#include <array>
#include <cstdint>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;
using args::ValueType;

void add_file_subcommands(args::Command& group) {
  group.add_subcommand("open", "Open a file in the editor")
      .add_arg(Arg::positional("path", "PATH")
                   .make_required()
                   .with_help("File path (absolute or project-relative)"))
      .add_arg(Arg::option("line", "line", "LINE", ValueType::U32)
                   .with_help("1-based line to scroll to"))
      .add_arg(Arg::option("column", "column", "COLUMN", ValueType::U32)
                   .with_help("1-based column (requires --line)"));
}

args::BindResult<FileCommand> bind_file(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<FileCommand>;
  static constexpr std::array<Binder, 1> kBinders{{
      {"open",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<FileCommand>(
             f,
             FileCommand::Open{f.text("path"), f.optional_u32("line"), f.optional_u32("column")});
       }},
  }};
  return groups::bind_subcommand<FileCommand>(group_matches, kBinders);
}

Request file_to_request(const FileCommand& c) {
  const auto& open = std::get<FileCommand::Open>(c.value);
  return {"file.open", json::Object{{"column", groups::or_null(open.column)},
                                    {"line", groups::or_null(open.line)},
                                    {"path", open.path}}};
}

namespace {

void render_open(const json::Value& r, std::string& out) {
  out += "opened: ";
  out += text_member(r, "path", "?");
  // The line is printed only when the host sent one as an integer; 0 is not "no line".
  if (auto line = groups::i64_member(r, "line")) {
    out += ":";
    out += std::to_string(*line);
  }
  out += "\n";
}

constexpr std::array<RenderingEntry, 1> kRenderings{{{"file.open", render_open}}};

}  // namespace

std::span<const RenderingEntry> file_renderings() {
  return kRenderings;
}

}  // namespace zorvel
