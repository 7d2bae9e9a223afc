// The `comments` command group: file comments and their threads.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::ValueType;

namespace {

// Every argument of this group but `--unresolve` is an option named after its id.
constexpr Argument id_option(std::string_view help) {
  // This helper is shared by reply, update, resolve and delete. In each of them the id is
  // required.
  return Argument::option("id", "id", "ID").make_required().with_help(help);
}

// The user types --comment, but add_request and body_request send the value to the host as "body".
constexpr Argument comment_option(std::string_view help) {
  return Argument::option("comment", "comment", "COMMENT").make_required().with_help(help);
}

// Used by `list` and `search`; when --status is not given, both send "active".
constexpr Argument status_option(std::string_view help) {
  return Argument::option("status", "status", "STATUS").with_default("active").with_help(help);
}

// The host's names for the comment text and the line range, with the range's defaults: a
// comment starts at column 1 and ends on its start line; the end column is left to the host.
Request add_request(const Subcommand& row, const args::Matches& values) {
  // The defaults below read "line" and "column" under their CLI names, so they must run before the
  // renames. Otherwise end_line would copy a key that no longer exists.
  json::Object params = params_by_id(row, values);
  if (params["end_line"].is_null()) params["end_line"] = params["line"];
  if (params["column"].is_null()) params["column"] = 1;
  groups::rename(params, "line", "start_line");
  groups::rename(params, "column", "start_column");
  // end_line and end_column keep their CLI names. Only the text and the parent id are renamed
  // here.
  groups::rename(params, "comment", "body");
  groups::rename(params, "parent", "parent_id");
  return {std::string(row.method), std::move(params)};
}

// The host names the comment text "body".
Request body_request(const Subcommand& row, const args::Matches& values) {
  // Shared by reply and update. In reply, the id is the parent comment and keeps the key "id".
  json::Object params = params_by_id(row, values);
  groups::rename(params, "comment", "body");
  return {std::string(row.method), std::move(params)};
}

// Used by both `add` and `reply`.
void render_created(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "created", r);
}

void render_updated(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "updated", r);
}

// The host's result decides the wording, not the --unresolve flag: a text "resolvedAt" prints
// "resolved", and anything else prints "reopened".
void render_resolve(const json::Value& r, std::string& out) {
  groups::append_id_line(out, groups::has_text(r, "resolvedAt") ? "resolved" : "reopened", r);
}

// The count includes cascaded replies. For example, deletedCount 3 and id "c1" print "deleted 3
// comment(s) starting at c1".
void render_delete(const json::Value& r, std::string& out) {
  out += "deleted ";
  out += std::to_string(int_member(r, "deletedCount"));
  out += " comment(s) starting at ";
  out += text_member(r, "id", "?");
  out += "\n";
}

// Each line of a body, indented by four spaces. A body cut after every line feed; a line feed
// that ends the body opens no further line, and one carriage return right before a line feed
// belongs to the line break.
void append_body_lines(std::string& out, std::string_view body) {
  // An empty body adds nothing. For example, "a\r\nb\n" gives "    a\n    b\n", because the final
  // line feed leaves an empty view that ends the loop.
  while (!body.empty()) {
    std::size_t lf = body.find('\n');
    std::string_view line = body.substr(0, lf);
    // Only a carriage return directly before a line feed is dropped. A trailing "\r" with no line
    // feed after it stays in the output.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out += "    ";
    out += line;
    out += "\n";
    // The last piece had no line feed and has already been written, so the loop stops.
    if (lf == std::string_view::npos) break;
    // The step of lf + 1 skips the line feed itself.
    body.remove_prefix(lf + 1);
  }
}

// Each comment prints a header such as "c1  src/a.cc:12 [resolved]", followed by its indented body
// lines.
void render_listing(const json::Value& r, std::string& out) {
  groups::render_list(r, "comments", "(no comments)\n", out, [&](const json::Value& e) {
    out += text_member(e, "id", "?");
    out += "  ";
    out += text_member(e, "filePath", "?");
    out += ":";
    const json::Value* anchor = e.find("anchor");
    out += std::to_string(anchor != nullptr ? int_member(*anchor, "startLine") : 0);
    if (groups::has_text(e, "resolvedAt")) out += " [resolved]";
    if (is_true(e, "isStale")) out += " [stale]";
    // A missing or non-text author kind reads as "?", which is not "agent".
    if (text_member(e, "authorKind", "?") == "agent") out += " [agent]";
    out += "\n";
    append_body_lines(out, text_member(e, "body"));
  });
}

}  // namespace

// `list` and `search` share render_listing. `resolve`, `delete` and `list` have no builder of
// their own and use the dispatch's request building.
const Subcommand& comments_group() {
  static const Subcommand kGroup{
      .name = "comments",
      .about = "File comment operations (F049)",
      .subcommands = {
          {"add",
           "Add a comment to a file at a specific line range",
           "comments.add",
           render_created,
           {Argument::option("file", "file", "FILE")
                .make_required()
                .with_help("File path (absolute or project-relative)"),
            Argument::option("line", "line", "LINE", ValueType::U32)
                .make_required()
                .with_help("1-based line number where the comment starts"),
            Argument::option("column", "column", "COLUMN", ValueType::U32)
                .with_help("1-based start column (default 1)"),
            Argument::option("end_line", "end-line", "END_LINE", ValueType::U32)
                .with_help("1-based end line (defaults to start line \u2014 line-only comment)"),
            Argument::option("end_column", "end-column", "END_COLUMN", ValueType::U32)
                .with_help("1-based end column (defaults to end of start line)"),
            comment_option("Comment body (markdown supported)"),
            Argument::option("parent", "parent", "PARENT")
                .with_help("Parent comment ID for replies")},
           add_request},
          {"list",
           "List comments for a file (or all comments in the qovaspace)",
           "comments.list",
           render_listing,
           {Argument::option("file", "file", "FILE")
                .with_help(
                    "File path (absolute or project-relative). Omit to list all in qovaspace"),
            status_option("Filter by status: active, resolved, stale, all")}},
          {"reply",
           "Reply to an existing comment thread",
           "comments.reply",
           render_created,
           {id_option("Parent comment ID"), comment_option("Reply body")},
           body_request},
          {"update",
           "Update the body of a comment",
           "comments.update",
           render_updated,
           {id_option("Comment ID"), comment_option("New body")},
           body_request},
          {"resolve",
           "Mark a comment thread as resolved (or pass --unresolve to reopen)",
           "comments.resolve",
           render_resolve,
           {id_option("Comment ID"),
            Argument::flag("unresolve", "unresolve").with_help("Reopen a resolved thread")}},
          {"delete",
           "Delete a comment (cascades to all replies)",
           "comments.delete",
           render_delete,
           {id_option("Comment ID")}},
          {"search",
           "Search comments by content / file / status",
           "comments.search",
           render_listing,
           {Argument::option("query", "query", "QUERY")
                .with_help("FTS5 query string (matches comment body)"),
            Argument::option("file_prefix", "file-prefix", "FILE_PREFIX")
                .with_help("File-path prefix filter"),
            status_option("Status filter")}},
      }};
  // Every call returns a reference to the same table.
  return kGroup;
}

}  // namespace zorvel
