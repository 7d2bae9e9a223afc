// The root's own subcommands: ping, whoami and help.
#include "cli/src/main/command.h"

namespace zorvel {

using args::Arg;

namespace {

// "ok  {app} {version} (build {build})  protocol={protocol_version}"
void render_ping(const json::Value& r, std::string& out) {
  // Text members fall back to "?", but protocol_version prints as 0 when it is missing or not an
  // integer.
  out += "ok  ";
  out += text_member(r, "app", "?");
  out += ' ';
  out += text_member(r, "version", "?");
  out += " (build ";
  out += text_member(r, "build", "?");
  out += ")  protocol=";
  out += std::to_string(int_member(r, "protocol_version"));
  out += '\n';
}

// The whole result is printed as pretty JSON, whatever members it holds.
void render_whoami(const json::Value& r, std::string& out) {
  append_pretty_line(out, r);
}

// Two forms: the schema of one method (the first "commands" element has "params"), or the
// overview of concepts and domains.
void render_help(const json::Value& r, std::string& out) {
  // The schema form needs a non-empty "commands" list whose first element has a "params" member;
  // only that first element is printed.
  const json::Array* commands = list_member(r, "commands");
  if (commands != nullptr && !commands->empty() && commands->front().find("params") != nullptr) {
    append_pretty_line(out, commands->front());
    return;
  }
  // The overview form: the app name, "Zorvel" when absent, then the summary indented on its own
  // line when it is non-empty.
  out += text_member(r, "app", "Zorvel");
  out += '\n';
  if (const std::string_view summary = text_member(r, "summary"); !summary.empty()) {
    out += "  ";
    out += summary;
    out += '\n';
  }
  if (const json::Array* concepts = list_member(r, "concepts");
      concepts != nullptr && !concepts->empty()) {
    out += "\nConcepts\n";
    for (const json::Value& c : *concepts) {
      out += "  ";
      // Pads the term to width 14 so the definitions start in one column.
      append_padded(out, text_member(c, "term", "?"), 14);
      out += "  ";
      out += text_member(c, "definition");
      out += '\n';
    }
  }
  // A domain without a "commands" list keeps only its name and description lines.
  if (const json::Array* domains = list_member(r, "domains")) {
    for (const json::Value& d : *domains) {
      out += '\n';
      out += text_member(d, "name", "?");
      out += "\n  ";
      out += text_member(d, "description");
      out += '\n';
      const json::Array* methods = list_member(d, "commands");
      if (methods == nullptr) continue;
      for (const json::Value& m : *methods) {
        out += "    ";
        // Width 22 for method names keeps the summaries in one column under each domain.
        append_padded(out, text_member(m, "method", "?"), 22);
        out += "  ";
        out += text_member(m, "summary");
        out += '\n';
      }
    }
  }
}

// "method" is left out, not sent as null, when METHOD was not given.
Request help_request(const Subcommand& row, const args::Matches& values) {
  // The row supplies the host method, so this builder decides only the params. It is an empty
  // object when METHOD is absent.
  json::Object params;
  if (std::optional<std::string> method = values.get_text("method")) {
    params.emplace("method", std::move(*method));
  }
  return {row.method, std::move(params)};
}

}  // namespace

// Returned by value rather than as a static group, because these rows sit directly under the root.
// Only "help" has an argument and its own request builder.
std::vector<Subcommand> top_level_subcommands() {
  return {
      {"ping", "Health check; returns app version and protocol version", "ping", render_ping},
      {"whoami", "Returns the channel client's resolved context (surface, qovaspace, project)",
       "whoami", render_whoami},
      {"help",
       "List all supported methods, or describe one when METHOD is given",
       "help",
       render_help,
       {Arg::positional("method", "METHOD")
            .with_help("When provided, returns the full schema for just that method")},
       help_request},
  };
}

}  // namespace zorvel
