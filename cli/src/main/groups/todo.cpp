// The `todo` command group (with its nested `message` group): quick todos and their threads.
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"

namespace zorvel {

namespace {

constexpr Argument id_positional() {
  return Argument::positional("id", "ID").make_required().with_help("Todo ID");
}

// "[x]" only for the exact status "completed".
std::string_view status_box(const json::Value& todo) {
  // Any other status, whether missing, non-text or "Completed" with a capital, gives "[ ]".
  return text_member(todo, "status") == "completed" ? "[x]" : "[ ]";
}

// `created: ID  TITLE`. The id falls back to "?" but the title falls back to empty text, so a
// missing title leaves two trailing spaces.
void render_add(const json::Value& r, std::string& out) {
  out += "created: ";
  out += text_member(r, "id", "?");
  out += "  ";
  out += text_member(r, "title");
  out += "\n";
}

void render_list(const json::Value& r, std::string& out) {
  groups::render_list(r, "todos", "(no todos)\n", out, [&](const json::Value& e) {
    out += status_box(e);
    out += " ";
    out += text_member(e, "id", "?");
    out += "  ";
    out += text_member(e, "title");
    out += "\n";
  });
}

// Used by both complete and reopen. It prints the status the host returned rather than the one
// requested, for example `ID: completed`.
void render_status(const json::Value& r, std::string& out) {
  out += text_member(r, "id", "?");
  out += ": ";
  out += text_member(r, "status", "?");
  out += "\n";
}

// update, remove and message add differ only in their label; each prints `label: ID`.
void render_update(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "updated", r);
}

void render_remove(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "removed", r);
}

void render_message_add(const json::Value& r, std::string& out) {
  groups::append_id_line(out, "message added", r);
}

void render_show(const json::Value& r, std::string& out) {
  out += status_box(r);
  out += " ";
  out += text_member(r, "title");
  out += "\n";
  if (std::string_view body = text_member(r, "body"); !body.empty()) {
    out += "\n";
    out += body;
    out += "\n";
  }
  const json::Array* messages = list_member(r, "messages");
  if (messages == nullptr || messages->empty()) return;
  out += "\n--- thread ---\n";
  for (const json::Value& m : *messages) {
    out += "[";
    // A message without a text "authorKind" is shown as written by the user.
    out += text_member(m, "authorKind", "user");
    out += "] ";
    out += text_member(m, "body");
    out += "\n";
  }
}

}  // namespace

const Subcommand& todo_group() {
  static const Subcommand kGroup{
      .name = "todo",
      .about = "Quick todo / sticky note operations (F053)",
      .subcommands = {
          {"add",
           "Create a todo / sticky note",
           "todo.add",
           render_add,
           {Argument::positional("text", "TEXT").make_required().with_help("Todo title"),
            Argument::option("project", "project", "PROJECT")
                .with_help("Project path to scope to (defaults to $ZORVEL_PROJECT_PATH; omit "
                           "for qovaspace-level)"),
            Argument::option("body", "body", "BODY").with_help("Optional longer note body"),
            Argument::option("color", "color", "COLOR").with_help("Optional color tag"),
            Argument::option("file", "file", "FILE").with_help("Optional related file path")}},
          {"list",
           "List todos (active by default)",
           "todo.list",
           render_list,
           {Argument::option("project", "project", "PROJECT")
                .with_help("Project path filter (defaults to $ZORVEL_PROJECT_PATH)"),
            Argument::option("status", "status", "STATUS")
                .with_default("active")
                .with_help("Status filter: active, completed, all")}},
          {"complete", "Mark a todo completed", "todo.complete", render_status, {id_positional()}},
          {"reopen", "Reopen a completed todo", "todo.reopen", render_status, {id_positional()}},
          {"update",
           "Update a todo's text, body, or color",
           "todo.update",
           render_update,
           {id_positional(), Argument::option("text", "text", "TEXT"),
            Argument::option("body", "body", "BODY"), Argument::option("color", "color", "COLOR")}},
          {"remove", "Delete a todo", "todo.remove", render_remove, {id_positional()}},
          {"show", "Show a todo with its full thread", "todo.show", render_show, {id_positional()}},
          {.name = "message",
           .about = "Thread message operations",
           .subcommands =
               {
                   {"add",
                    "Append a markdown message to a todo's thread",
                    "todo.message.add",
                    render_message_add,
                    {id_positional(), Argument::option("text", "text", "TEXT")
                                          .make_required()
                                          .with_help("Message body (markdown)")}},
               }},
      }};
  return kGroup;
}

}  // namespace zorvel
