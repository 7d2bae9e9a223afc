// The `file` command group: open a file in the host's editor.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::ValueType;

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

}  // namespace

const Subcommand& file_group() {
  static const Subcommand kGroup{
      .name = "file",
      .about = "File operations",
      .subcommands = {
          {"open",
           "Open a file in the editor",
           "file.open",
           render_open,
           {Argument::positional("path", "PATH")
                .make_required()
                .with_help("File path (absolute or project-relative)"),
            Argument::option("line", "line", "LINE", ValueType::U32)
                .with_help("1-based line to scroll to"),
            Argument::option("column", "column", "COLUMN", ValueType::U32)
                .with_help("1-based column (requires --line)")}},
      }};
  return kGroup;
}

}  // namespace zorvel
