#include "cli/src/main/groups/browser.h"

#include <array>

#include "cli/src/main/groups/support.h"
#include "common/json/reader.h"

namespace zorvel {

using args::Arg;
using args::ValueType;

namespace {

Arg browser_id(std::string help = {}) {
  return Arg::positional("browser_id", "BROWSER_ID").make_required().with_help(std::move(help));
}

Arg selector(std::string help = {}) {
  return Arg::option("selector", "selector", "SELECTOR").make_required().with_help(std::move(help));
}

Arg text(std::string help = {}) {
  return Arg::option("text", "text", "TEXT").make_required().with_help(std::move(help));
}

}  // namespace

void add_browser_subcommands(args::Command& group) {
  // Tab commands.
  group.add_subcommand("list", "List open browser tabs in the focused qovaspace")
      .add_arg(Arg::option("query", "query", "QUERY").with_help("Filter by title or URL substring"))
      .add_arg(
          Arg::option("scope", "scope", "SCOPE")
              .with_default("project")
              .with_help("Filter by ownership scope: \"project\" (default, only browsers owned "
                         "by ZORVEL_PROJECT_PATH / focused project) or \"qovaspace\" (all "
                         "browsers in the qovaspace, opt-in for cross-project listings)"));
  group.add_subcommand("open", "Open a new browser tab")
      .add_arg(Arg::positional("url", "URL").with_help("URL to load"));
  group.add_subcommand("close", "Close a browser tab")
      .add_arg(browser_id("Browser ID (from `browser list`)"));
  group.add_subcommand("navigate", "Navigate to a URL")
      .add_arg(browser_id("Browser ID"))
      .add_arg(Arg::positional("url", "URL").make_required().with_help("URL to navigate to"));
  group.add_subcommand("back", "Go back in history").add_arg(browser_id());
  group.add_subcommand("forward", "Go forward in history").add_arg(browser_id());
  group.add_subcommand("reload", "Reload the page").add_arg(browser_id());
  group.add_subcommand("url", "Get the current URL").add_arg(browser_id());
  group.add_subcommand("title", "Get the page title").add_arg(browser_id());

  // Page commands.
  group.add_subcommand("click", "Click an element")
      .add_arg(browser_id())
      .add_arg(selector("CSS selector"));
  group.add_subcommand("fill", "Fill an input field")
      .add_arg(browser_id())
      .add_arg(selector("CSS selector"))
      .add_arg(text("Text to fill"));
  group.add_subcommand("type", "Type text character-by-character")
      .add_arg(browser_id())
      .add_arg(selector())
      .add_arg(text());
  group.add_subcommand("press", "Press a key")
      .add_arg(browser_id())
      .add_arg(Arg::positional("key", "KEY")
                   .make_required()
                   .with_help("Key name (e.g. Enter, Tab, Escape)"));
  group.add_subcommand("snapshot", "Get accessibility tree snapshot")
      .add_arg(browser_id())
      .add_arg(Arg::option("max_depth", "max-depth", "MAX_DEPTH", ValueType::I64)
                   .with_help("Max DOM depth (default 12)"));
  group.add_subcommand("eval", "Execute JavaScript")
      .add_arg(browser_id())
      .add_arg(Arg::positional("script", "SCRIPT").make_required().with_help("JavaScript code"));
  group.add_subcommand("wait", "Wait for a condition")
      .add_arg(browser_id())
      .add_arg(
          Arg::option("selector", "selector", "SELECTOR").with_help("CSS selector to wait for"))
      .add_arg(Arg::option("text", "text", "TEXT").with_help("Text to wait for"))
      .add_arg(Arg::option("url_contains", "url-contains", "URL_CONTAINS")
                   .with_help("URL substring to wait for"))
      .add_arg(Arg::option("timeout", "timeout", "TIMEOUT", ValueType::I64)
                   .with_default("5000")
                   .with_help("Timeout in milliseconds"));
  group.add_subcommand("screenshot", "Capture a screenshot")
      .add_arg(browser_id("Browser tab ID (tagged or bare UUID)"))
      .add_arg(Arg::flag("full_page", "full-page")
                   .with_help("Capture the entire scrollable document. Default captures only the "
                              "visible viewport"));
  group.add_subcommand("raw", "Send any browser.* method with raw JSON params")
      .add_arg(Arg::positional("method", "METHOD")
                   .make_required()
                   .with_help("Full method name (e.g. browser.get.text)"))
      .add_arg(Arg::option("params", "params", "PARAMS")
                   .with_default("{}")
                   .with_help("JSON params string"));
}

namespace {

using B = BrowserCommand;

// The seven tab commands that take only a tab id.
template <class V>
args::BindResult<B> bind_id_only(const args::Matches& m) {
  groups::Fields f(m);
  return groups::finish<B>(f, V{f.text("browser_id")});
}

}  // namespace

args::BindResult<BrowserCommand> bind_browser(const args::Matches& group_matches) {
  using Binder = groups::SubcommandBinder<B>;
  static constexpr std::array<Binder, 18> kBinders{{
      {"list",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::List{f.optional_text("query"), f.text("scope")});
       }},
      {"open",
       [](const args::Matches& m) -> args::BindResult<B> { return B{B::Open{m.get_text("url")}}; }},
      {"close", bind_id_only<B::Close>},
      {"navigate",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::Navigate{f.text("browser_id"), f.text("url")});
       }},
      {"back", bind_id_only<B::Back>},
      {"forward", bind_id_only<B::Forward>},
      {"reload", bind_id_only<B::Reload>},
      {"url", bind_id_only<B::Url>},
      {"title", bind_id_only<B::Title>},
      {"click",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::Click{f.text("browser_id"), f.text("selector")});
       }},
      {"fill",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(
             f, B::Fill{f.text("browser_id"), f.text("selector"), f.text("text")});
       }},
      {"type",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(
             f, B::Type{f.text("browser_id"), f.text("selector"), f.text("text")});
       }},
      {"press",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::Press{f.text("browser_id"), f.text("key")});
       }},
      {"snapshot",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f,
                                  B::Snapshot{f.text("browser_id"), f.optional_i64("max_depth")});
       }},
      {"eval",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::Eval{f.text("browser_id"), f.text("script")});
       }},
      {"wait",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(
             f, B::Wait{f.text("browser_id"), f.optional_text("selector"), f.optional_text("text"),
                        f.optional_text("url_contains"), f.i64("timeout")});
       }},
      {"screenshot",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::Screenshot{f.text("browser_id"), f.flag("full_page")});
       }},
      {"raw",
       [](const args::Matches& m) {
         groups::Fields f(m);
         return groups::finish<B>(f, B::Raw{f.text("method"), f.text("params")});
       }},
  }};
  return groups::bind_subcommand<B>(group_matches, kBinders);
}

json::Value raw_params(std::string_view text) {
  json::ParseResult r = json::parse(text, json::ReadOptions{.max_depth = 127});
  if (!r.ok) return json::Object{};
  return std::move(r.value);
}

namespace {

Request id_only(const char* method, const std::string& id) {
  return {method, json::Object{{"browser_id", id}}};
}

struct ToRequest {
  Request operator()(const B::List& c) const {
    return {"browser.list", json::Object{{"query", c.query.value_or("")}, {"scope", c.scope}}};
  }
  Request operator()(const B::Open& c) const {
    return {"browser.open", json::Object{{"url", c.url.value_or("")}}};
  }
  Request operator()(const B::Close& c) const { return id_only("browser.close", c.browser_id); }
  Request operator()(const B::Navigate& c) const {
    return {"browser.navigate", json::Object{{"browser_id", c.browser_id}, {"url", c.url}}};
  }
  Request operator()(const B::Back& c) const { return id_only("browser.back", c.browser_id); }
  Request operator()(const B::Forward& c) const { return id_only("browser.forward", c.browser_id); }
  Request operator()(const B::Reload& c) const { return id_only("browser.reload", c.browser_id); }
  Request operator()(const B::Url& c) const { return id_only("browser.url.get", c.browser_id); }
  Request operator()(const B::Title& c) const { return id_only("browser.get.title", c.browser_id); }
  Request operator()(const B::Click& c) const {
    return {"browser.click", json::Object{{"browser_id", c.browser_id}, {"selector", c.selector}}};
  }
  Request operator()(const B::Fill& c) const {
    return {"browser.fill",
            json::Object{{"browser_id", c.browser_id}, {"selector", c.selector}, {"text", c.text}}};
  }
  Request operator()(const B::Type& c) const {
    return {"browser.type",
            json::Object{{"browser_id", c.browser_id}, {"selector", c.selector}, {"text", c.text}}};
  }
  Request operator()(const B::Press& c) const {
    return {"browser.press", json::Object{{"browser_id", c.browser_id}, {"key", c.key}}};
  }
  Request operator()(const B::Snapshot& c) const {
    return {"browser.snapshot", json::Object{{"browser_id", c.browser_id},
                                             {"max_depth", groups::or_null(c.max_depth)}}};
  }
  Request operator()(const B::Eval& c) const {
    return {"browser.eval", json::Object{{"browser_id", c.browser_id}, {"script", c.script}}};
  }
  Request operator()(const B::Wait& c) const {
    return {"browser.wait", json::Object{{"browser_id", c.browser_id},
                                         {"selector", groups::or_null(c.selector)},
                                         {"text_contains", groups::or_null(c.text)},
                                         {"timeout", c.timeout},
                                         {"url_contains", groups::or_null(c.url_contains)}}};
  }
  Request operator()(const B::Screenshot& c) const {
    return {"browser.screenshot",
            json::Object{{"browser_id", c.browser_id}, {"full_page", c.full_page}}};
  }
  Request operator()(const B::Raw& c) const { return {c.method, raw_params(c.params)}; }
};

void render_list(const json::Value& r, std::string& out) {
  groups::render_list(r, "tabs", "(no browser tabs)\n", out, [&](const json::Value& e) {
    out += text_member(e, "browser_id", "?");
    out += "  ";
    out += text_member(e, "title");
    out += "  ";
    out += text_member(e, "url");
    out += "\n";
  });
}

void render_open(const json::Value& r, std::string& out) {
  out += "opened: ";
  out += text_member(r, "browser_id", "?");
  out += "\n";
}

void render_close(const json::Value&, std::string& out) {
  out += "closed\n";
}

void render_url(const json::Value& r, std::string& out) {
  out += text_member(r, "url");
  out += "\n";
}

void render_title(const json::Value& r, std::string& out) {
  out += text_member(r, "title");
  out += "\n";
}

void render_snapshot(const json::Value& r, std::string& out) {
  out += text_member(r, "snapshot", "(empty)");
  out += "\n";
}

// A text value prints as it is; any other value, null included, as pretty JSON; no value at all
// means the script gave nothing worth showing.
void render_eval(const json::Value& r, std::string& out) {
  const json::Value* value = r.find("value");
  if (value == nullptr) {
    out += "OK\n";
  } else if (value->is_string()) {
    out += value->as_string();
    out += "\n";
  } else {
    append_pretty_line(out, *value);
  }
}

void render_screenshot(const json::Value& r, std::string& out) {
  out += "screenshot captured (";
  out += std::to_string(int_member(r, "size"));
  out += " bytes)\n";
}

constexpr std::array<RenderingEntry, 8> kRenderings{{
    {"browser.list", render_list},
    {"browser.open", render_open},
    {"browser.close", render_close},
    {"browser.url.get", render_url},
    {"browser.get.title", render_title},
    {"browser.snapshot", render_snapshot},
    {"browser.eval", render_eval},
    {"browser.screenshot", render_screenshot},
}};

}  // namespace

Request browser_to_request(const BrowserCommand& c) {
  return std::visit(ToRequest{}, c.value);
}

std::span<const RenderingEntry> browser_renderings() {
  return kRenderings;
}

}  // namespace zorvel
