#include "cli/src/main/groups/comments.h"

#include <array>
#include <cstdint>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;
using args::ValueType;

namespace {

// Every argument of this group is an option whose long name is its id with "-" for "_" and whose
// value name is its id in upper case.
Arg option(std::string id, std::string help, ValueType type = ValueType::Text) {
  std::string long_name = id;
  std::string value_name = id;
  for (char& ch : long_name) {
    if (ch == '_') ch = '-';
  }
  for (char& ch : value_name) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return Arg::option(std::move(id), std::move(long_name), std::move(value_name), type)
      .with_help(std::move(help));
}

Arg required(Arg a) {
  return std::move(a).make_required();
}

}  // namespace

void add_comments_subcommands(args::Command& group) {
  group.add_subcommand("add", "Add a comment to a file at a specific line range")
      .add_arg(required(option("file", "File path (absolute or project-relative)")))
      .add_arg(
          required(option("line", "1-based line number where the comment starts", ValueType::U32)))
      .add_arg(option("column", "1-based start column (default 1)", ValueType::U32))
      .add_arg(option("end_line",
                      "1-based end line (defaults to start line \u2014 line-only comment)",
                      ValueType::U32))
      .add_arg(option("end_column", "1-based end column (defaults to end of start line)",
                      ValueType::U32))
      .add_arg(required(option("comment", "Comment body (markdown supported)")))
      .add_arg(option("parent", "Parent comment ID for replies"));
  group.add_subcommand("list", "List comments for a file (or all comments in the qovaspace)")
      .add_arg(
          option("file", "File path (absolute or project-relative). Omit to list all in qovaspace"))
      .add_arg(option("status", "Filter by status: active, resolved, stale, all")
                   .with_default("active"));
  group.add_subcommand("reply", "Reply to an existing comment thread")
      .add_arg(required(option("id", "Parent comment ID")))
      .add_arg(required(option("comment", "Reply body")));
  group.add_subcommand("update", "Update the body of a comment")
      .add_arg(required(option("id", "Comment ID")))
      .add_arg(required(option("comment", "New body")));
  group
      .add_subcommand("resolve",
                      "Mark a comment thread as resolved (or pass --unresolve to reopen)")
      .add_arg(required(option("id", "Comment ID")))
      .add_arg(Arg::flag("unresolve", "unresolve").with_help("Reopen a resolved thread"));
  group.add_subcommand("delete", "Delete a comment (cascades to all replies)")
      .add_arg(required(option("id", "Comment ID")));
  group.add_subcommand("search", "Search comments by content / file / status")
      .add_arg(option("query", "FTS5 query string (matches comment body)"))
      .add_arg(option("file_prefix", "File-path prefix filter"))
      .add_arg(option("status", "Status filter").with_default("active"));
}

args::BindResult<CommentsCommand> bind_comments(const args::Matches& group_matches) {
  using C = CommentsCommand;
  using Binder = groups::SubcommandBinder<C>;
  static constexpr std::array<Binder, 7> kBinders{{
      {"add",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(
             f, C::Add{f.text("file"), f.u32("line"), f.optional_u32("column"),
                       f.optional_u32("end_line"), f.optional_u32("end_column"), f.text("comment"),
                       f.optional_text("parent")});
       }},
      {"list",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(f, C::List{f.optional_text("file"), f.text("status")});
       }},
      {"reply",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(f, C::Reply{f.text("id"), f.text("comment")});
       }},
      {"update",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(f, C::Update{f.text("id"), f.text("comment")});
       }},
      {"resolve",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(f, C::Resolve{f.text("id"), f.flag("unresolve")});
       }},
      {"delete",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(f, C::Delete{f.text("id")});
       }},
      {"search",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<C>(f, C::Search{f.optional_text("query"),
                                               f.optional_text("file_prefix"), f.text("status")});
       }},
  }};
  return groups::bind_subcommand<C>(group_matches, kBinders);
}

namespace {

json::Value u32(std::uint32_t v) {
  return json::Value(static_cast<std::uint64_t>(v));
}

struct ToRequest {
  // The line range defaults: a comment starts at column 1 and ends on its start line; the end
  // column is left to the host.
  Request operator()(const CommentsCommand::Add& c) const {
    return {"comments.add", json::Object{{"body", c.comment},
                                         {"end_column", groups::or_null(c.end_column)},
                                         {"end_line", u32(c.end_line.value_or(c.line))},
                                         {"file", c.file},
                                         {"parent_id", groups::or_null(c.parent)},
                                         {"start_column", u32(c.column.value_or(1))},
                                         {"start_line", u32(c.line)}}};
  }
  Request operator()(const CommentsCommand::List& c) const {
    return {"comments.list", json::Object{{"file", groups::or_null(c.file)}, {"status", c.status}}};
  }
  Request operator()(const CommentsCommand::Reply& c) const {
    return {"comments.reply", json::Object{{"body", c.comment}, {"id", c.id}}};
  }
  Request operator()(const CommentsCommand::Update& c) const {
    return {"comments.update", json::Object{{"body", c.comment}, {"id", c.id}}};
  }
  Request operator()(const CommentsCommand::Resolve& c) const {
    return {"comments.resolve", json::Object{{"id", c.id}, {"unresolve", c.unresolve}}};
  }
  Request operator()(const CommentsCommand::Delete& c) const {
    return {"comments.delete", json::Object{{"id", c.id}}};
  }
  Request operator()(const CommentsCommand::Search& c) const {
    return {"comments.search", json::Object{{"file_prefix", groups::or_null(c.file_prefix)},
                                            {"query", groups::or_null(c.query)},
                                            {"status", c.status}}};
  }
};

void render_created(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "created", r);
}

void render_updated(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "updated", r);
}

void render_resolve(const json::Value& r, std::string& out) {
  groups::append_id_line(out, groups::has_text(r, "resolvedAt") ? "resolved" : "reopened", r);
}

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
  while (!body.empty()) {
    std::size_t lf = body.find('\n');
    std::string_view line = body.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out += "    ";
    out += line;
    out += "\n";
    if (lf == std::string_view::npos) break;
    body.remove_prefix(lf + 1);
  }
}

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

constexpr std::array<RenderingEntry, 7> kRenderings{{
    {"comments.add", render_created},
    {"comments.list", render_listing},
    {"comments.reply", render_created},
    {"comments.update", render_updated},
    {"comments.resolve", render_resolve},
    {"comments.delete", render_delete},
    {"comments.search", render_listing},
}};

}  // namespace

Request comments_to_request(const CommentsCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> comments_renderings() {
  return kRenderings;
}

}  // namespace zorvel
