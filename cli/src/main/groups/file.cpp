// The `file` command group: open a file in the host's editor.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;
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

Subcommand file_group() {
  return group("file", "File operations",
               {
                   {"open",
                    "Open a file in the editor",
                    "file.open",
                    render_open,
                    {Arg::positional("path", "PATH")
                         .make_required()
                         .with_help("File path (absolute or project-relative)"),
                     Arg::option("line", "line", "LINE", ValueType::U32)
                         .with_help("1-based line to scroll to"),
                     Arg::option("column", "column", "COLUMN", ValueType::U32)
                         .with_help("1-based column (requires --line)")}},
               });
}

}  // namespace zorvel
