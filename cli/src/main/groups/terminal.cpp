#include "cli/src/main/groups/terminal.h"

#include <array>
#include <cstdint>

#include "cli/src/main/groups/support.h"

namespace zorvel {

using args::Arg;
using args::ValueType;

namespace {

Arg terminal_id_option(bool required) {
  Arg a = Arg::option("terminal_id", "terminal-id", "TERMINAL_ID");
  if (required) {
    return std::move(a).make_required().with_help("Tagged or bare terminal UUID (required)");
  }
  return std::move(a).with_help("Tagged or bare terminal UUID");
}

}  // namespace

void add_terminal_subcommands(args::Command& group) {
  group.add_subcommand("list", "List all terminals in the focused qovaspace");
  group.add_subcommand("create", "Spawn a new terminal")
      .add_arg(
          Arg::option("cwd", "cwd", "CWD").with_help("Absolute path for the working directory"))
      .add_arg(Arg::option("name", "name", "NAME").with_help("Custom tab title"));
  group.add_subcommand("send", "Inject text into a terminal")
      .add_arg(Arg::positional("text", "TEXT").make_required().with_help("Text to send"))
      .add_arg(terminal_id_option(true))
      .add_arg(Arg::flag("submit", "submit").with_help("Append newline after text"));
  group.add_subcommand("send-key", "Send a named key event (Enter, Ctrl+C, Tab, arrows, etc.)")
      .add_arg(Arg::positional("key", "KEY").make_required().with_help("Key name"))
      .add_arg(terminal_id_option(true));
  group.add_subcommand("close", "Close a terminal").add_arg(terminal_id_option(true));
  group.add_subcommand("wait", "Block until output matches text or the process exits")
      .add_arg(Arg::option("text", "text", "TEXT")
                   .with_help("Wait until this substring appears in output"))
      .add_arg(Arg::flag("exit", "wait-exit").with_help("Wait until the terminal process exits"))
      .add_arg(Arg::option("timeout", "timeout", "TIMEOUT", ValueType::U32)
                   .with_default("30")
                   .with_help("Seconds to wait (1-600)"))
      .add_arg(terminal_id_option(false));
}

args::BindResult<TerminalCommand> bind_terminal(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<TerminalCommand>;
  using T = TerminalCommand;
  static constexpr std::array<Binder, 6> kBinders{{
      {"list", [](const args::Matches&) -> args::BindResult<T> { return T{T::List{}}; }},
      {"create",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f, T::Create{f.optional_text("cwd"), f.optional_text("name")});
       }},
      {"send",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f,
                                  T::Send{f.text("text"), f.text("terminal_id"), f.flag("submit")});
       }},
      {"send-key",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f, T::SendKey{f.text("key"), f.text("terminal_id")});
       }},
      {"close",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f, T::Close{f.text("terminal_id")});
       }},
      {"wait",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<T>(f, T::Wait{f.optional_text("text"), f.flag("exit"),
                                             f.u32("timeout"), f.optional_text("terminal_id")});
       }},
  }};
  return groups::bind_subcommand<T>(group_matches, kBinders);
}

namespace {

struct ToRequest {
  Request operator()(const TerminalCommand::List&) const {
    return {"terminal.list", json::Object{}};
  }
  Request operator()(const TerminalCommand::Create& c) const {
    return {"terminal.create",
            json::Object{{"cwd", groups::or_null(c.cwd)}, {"name", groups::or_null(c.name)}}};
  }
  Request operator()(const TerminalCommand::Send& c) const {
    return {"terminal.send",
            json::Object{{"submit", c.submit}, {"terminal_id", c.terminal_id}, {"text", c.text}}};
  }
  Request operator()(const TerminalCommand::SendKey& c) const {
    return {"terminal.send_key", json::Object{{"key", c.key}, {"terminal_id", c.terminal_id}}};
  }
  Request operator()(const TerminalCommand::Close& c) const {
    return {"terminal.close", json::Object{{"terminal_id", c.terminal_id}}};
  }
  Request operator()(const TerminalCommand::Wait& c) const {
    return {"terminal.wait", json::Object{{"exit", c.exit},
                                          {"terminal_id", groups::or_null(c.terminal_id)},
                                          {"text", groups::or_null(c.text)},
                                          {"timeout", static_cast<std::uint64_t>(c.timeout)}}};
  }
};

void render_list(const json::Value& r, std::string& out) {
  groups::render_list(r, "terminals", "(no terminals)\n", out, [&](const json::Value& e) {
    out += is_true(e, "focused") ? "*" : " ";
    out += is_true(e, "is_caller") ? "@" : " ";
    out += " ";
    out += text_member(e, "terminal_id", "?");
    out += "  ";
    out += text_member(e, "title", "?");
    out += "  ";
    out += text_member(e, "cwd", "?");
    out += "\n";
  });
}

void render_create(const json::Value& r, std::string& out) {
  out += "created: ";
  out += text_member(r, "terminal_id", "?");
  out += "\n";
}

void render_ok(const json::Value&, std::string& out) {
  out += "ok\n";
}

// Not matched wins over everything else the host sent; a matched wait then names what matched:
// the text, else the exit code, else nothing more.
void render_wait(const json::Value& r, std::string& out) {
  if (!is_true(r, "matched")) {
    out += "timeout\n";
    return;
  }
  if (groups::has_text(r, "text")) {
    out += "matched: ";
    out += text_member(r, "text");
    out += "\n";
    return;
  }
  if (auto code = groups::i64_member(r, "exit_code")) {
    out += "exited: ";
    out += std::to_string(*code);
    out += "\n";
    return;
  }
  out += "matched\n";
}

constexpr std::array<RenderingEntry, 6> kRenderings{{
    {"terminal.list", render_list},
    {"terminal.create", render_create},
    {"terminal.send", render_ok},
    {"terminal.send_key", render_ok},
    {"terminal.close", render_ok},
    {"terminal.wait", render_wait},
}};

}  // namespace

Request terminal_to_request(const TerminalCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> terminal_renderings() {
  return kRenderings;
}

}  // namespace zorvel
