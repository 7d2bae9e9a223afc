#include "cli/src/main/groups/todo.h"

#include <array>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;

namespace {

Arg id_positional() {
  return Arg::positional("id", "ID").make_required().with_help("Todo ID");
}

}  // namespace

void add_todo_subcommands(args::Command& group) {
  group.add_subcommand("add", "Create a todo / sticky note")
      .add_arg(Arg::positional("text", "TEXT").make_required().with_help("Todo title"))
      .add_arg(Arg::option("project", "project", "PROJECT")
                   .with_help("Project path to scope to (defaults to $ZORVEL_PROJECT_PATH; omit "
                              "for qovaspace-level)"))
      .add_arg(Arg::option("body", "body", "BODY").with_help("Optional longer note body"))
      .add_arg(Arg::option("color", "color", "COLOR").with_help("Optional color tag"))
      .add_arg(Arg::option("file", "file", "FILE").with_help("Optional related file path"));
  group.add_subcommand("list", "List todos (active by default)")
      .add_arg(Arg::option("project", "project", "PROJECT")
                   .with_help("Project path filter (defaults to $ZORVEL_PROJECT_PATH)"))
      .add_arg(Arg::option("status", "status", "STATUS")
                   .with_default("active")
                   .with_help("Status filter: active, completed, all"));
  group.add_subcommand("complete", "Mark a todo completed").add_arg(id_positional());
  group.add_subcommand("reopen", "Reopen a completed todo").add_arg(id_positional());
  group.add_subcommand("update", "Update a todo's text, body, or color")
      .add_arg(id_positional())
      .add_arg(Arg::option("text", "text", "TEXT"))
      .add_arg(Arg::option("body", "body", "BODY"))
      .add_arg(Arg::option("color", "color", "COLOR"));
  group.add_subcommand("remove", "Delete a todo").add_arg(id_positional());
  group.add_subcommand("show", "Show a todo with its full thread").add_arg(id_positional());
  args::Command& message = group.add_subcommand("message", "Thread message operations");
  message.require_subcommand();
  message.add_subcommand("add", "Append a markdown message to a todo's thread")
      .add_arg(id_positional())
      .add_arg(
          Arg::option("text", "text", "TEXT").make_required().with_help("Message body (markdown)"));
}

namespace {

using T = TodoCommand;
using M = TodoMessageCommand;

// The four subcommands that take only the todo's id.
template <class V>
args::BindResult<T> bind_id_only(const args::Matches& m) {
  groups::Fields f(m);
  return groups::finish<T>(f, V{f.text("id")});
}

args::BindResult<T> bind_message(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<M>;
  static constexpr std::array<Binder, 1> kBinders{{
      {"add",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<M>(f, M::Add{f.text("id"), f.text("text")});
       }},
  }};
  auto message = groups::bind_subcommand<M>(group_matches, kBinders);
  if (!message) return message.error();
  return T{std::move(message).value()};
}

}  // namespace

args::BindResult<TodoCommand> bind_todo(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<T>;
  static constexpr std::array<Binder, 8> kBinders{{
      {"add",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(
             f, T::Add{f.text("text"), f.optional_text("project"), f.optional_text("body"),
                       f.optional_text("color"), f.optional_text("file")});
       }},
      {"list",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f, T::List{f.optional_text("project"), f.text("status")});
       }},
      {"complete", bind_id_only<T::Complete>},
      {"reopen", bind_id_only<T::Reopen>},
      {"update",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f, T::Update{f.text("id"), f.optional_text("text"),
                                               f.optional_text("body"), f.optional_text("color")});
       }},
      {"remove", bind_id_only<T::Remove>},
      {"show", bind_id_only<T::Show>},
      {"message", bind_message},
  }};
  return groups::bind_subcommand<T>(group_matches, kBinders);
}

namespace {

using groups::or_null;

Request id_only(const char* method, const std::string& id) {
  return {method, json::Object{{"id", id}}};
}

struct ToRequest {
  Request operator()(const T::Add& c) const {
    return {"todo.add", json::Object{{"body", or_null(c.body)},
                                     {"color", or_null(c.color)},
                                     {"file", or_null(c.file)},
                                     {"project", or_null(c.project)},
                                     {"text", c.text}}};
  }
  Request operator()(const T::List& c) const {
    return {"todo.list", json::Object{{"project", or_null(c.project)}, {"status", c.status}}};
  }
  Request operator()(const T::Complete& c) const { return id_only("todo.complete", c.id); }
  Request operator()(const T::Reopen& c) const { return id_only("todo.reopen", c.id); }
  Request operator()(const T::Update& c) const {
    return {"todo.update", json::Object{{"body", or_null(c.body)},
                                        {"color", or_null(c.color)},
                                        {"id", c.id},
                                        {"text", or_null(c.text)}}};
  }
  Request operator()(const T::Remove& c) const { return id_only("todo.remove", c.id); }
  Request operator()(const T::Show& c) const { return id_only("todo.show", c.id); }
  Request operator()(const T::Message& c) const {
    const auto& add = std::get<M::Add>(c.value);
    return {"todo.message.add", json::Object{{"id", add.id}, {"text", add.text}}};
  }
};

// "[x]" only for the exact status "completed".
std::string_view status_box(const json::Value& todo) {
  return text_member(todo, "status") == "completed" ? "[x]" : "[ ]";
}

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

void render_status(const json::Value& r, std::string& out) {
  out += text_member(r, "id", "?");
  out += ": ";
  out += text_member(r, "status", "?");
  out += "\n";
}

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
    out += text_member(m, "authorKind", "user");
    out += "] ";
    out += text_member(m, "body");
    out += "\n";
  }
}

constexpr std::array<RenderingEntry, 8> kRenderings{{
    {"todo.add", render_add},
    {"todo.list", render_list},
    {"todo.complete", render_status},
    {"todo.reopen", render_status},
    {"todo.update", render_update},
    {"todo.remove", render_remove},
    {"todo.show", render_show},
    {"todo.message.add", render_message_add},
}};

}  // namespace

Request todo_to_request(const TodoCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> todo_renderings() {
  return kRenderings;
}

}  // namespace zorvel
