// The `browser` command group: browser tabs and the pages they show. Browser methods without a
// rendering here print "OK" (the dispatch's rule for "browser." names).
#include "cli/src/main/command.h"
#include "cli/src/main/groups/support.h"
#include "common/json/reader.h"

namespace zorvel {

using args::ValueType;

namespace {

// Every tab and page command takes this required positional; a caller that passes no help leaves
// it empty, as in `back`, `forward` and `reload`.
constexpr Argument browser_id(std::string_view help = {}) {
  return Argument::positional("browser_id", "BROWSER_ID").make_required().with_help(help);
}

// Only `click`, `fill` and `type` use this required form; `wait` declares its own selector option
// without make_required, because there it is one of several optional conditions.
constexpr Argument selector(std::string_view help = {}) {
  return Argument::option("selector", "selector", "SELECTOR").make_required().with_help(help);
}

// Used by `fill` and `type`; `wait` builds its own optional text option instead, which
// wait_request then sends under another name.
constexpr Argument text(std::string_view help = {}) {
  return Argument::option("text", "text", "TEXT").make_required().with_help(help);
}

// `list` and `open` send the empty text, not null, for a text that was not given.
Request empty_when_absent(const Subcommand& row, const args::Matches& values) {
  // The loop replaces every null param, not only the text, so an option added to `list` or `open`
  // later would also go out as "" when absent. For example, `browser open` with no URL sends "url"
  // as "".
  json::Object params = params_by_id(row, values);
  for (auto& [key, value] : params) {
    if (value.is_null()) value = "";
  }
  return {std::string(row.method), std::move(params)};
}

// The host names the awaited text "text_contains".
Request wait_request(const Subcommand& row, const args::Matches& values) {
  // Only the text is renamed: selector, url_contains and timeout keep their CLI names. For
  // example, `--text Done` goes out as "text_contains":"Done".
  json::Object params = params_by_id(row, values);
  groups::rename(params, "text", "text_contains");
  return {std::string(row.method), std::move(params)};
}

// The method goes out as given, unchecked; the params are the value that the text holds as JSON,
// any type, with arrays and objects nested at most 127 levels, or an empty object when the text
// is not such a value.
Request raw_request(const Subcommand&, const args::Matches& values) {
  // The row is ignored because its method is the empty string; the method comes from the command
  // line instead. Params start as an empty object so that a failed parse leaves them as {}.
  Request request{values.get_text("method").value_or(""), json::Object{}};
  // The depth limit is the same 127 levels as kResponseMaxDepth. The fallback "{}" matches the
  // option's default in the table.
  json::ParseResult r =
      json::parse(values.get_text("params").value_or("{}"), json::ReadOptions{.max_depth = 127});
  // A parse failure is not reported. For example, `--params oops` sends {}, while `--params [1,2]`
  // sends the array [1,2].
  if (r.ok()) request.params = std::move(r.value());
  return request;
}

// Each tab prints as one line of id, title and url separated by two spaces, for example "b1  Docs
// about:blank". Only a missing id is given the explicit "?" fallback.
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

// When the host's result has no browser_id, this prints "opened: ?" rather than failing.
void render_open(const json::Value& r, std::string& out) {
  out += "opened: ";
  out += text_member(r, "browser_id", "?");
  out += "\n";
}

// The result is ignored: any successful close prints the same line.
void render_close(const json::Value&, std::string& out) {
  out += "closed\n";
}

// Prints the url member on a line of its own.
void render_url(const json::Value& r, std::string& out) {
  out += text_member(r, "url");
  out += "\n";
}

// Prints the title member on a line of its own.
void render_title(const json::Value& r, std::string& out) {
  out += text_member(r, "title");
  out += "\n";
}

// Prints "(empty)" when the host sends no snapshot text.
void render_snapshot(const json::Value& r, std::string& out) {
  out += text_member(r, "snapshot", "(empty)");
  out += "\n";
}

// A text value prints as it is; any other value, null included, as pretty JSON; no value at all
// means the script gave nothing worth showing.
void render_eval(const json::Value& r, std::string& out) {
  // find returns nullptr only when the key is absent. A present JSON null is a value and falls
  // through to the pretty-JSON branch.
  const json::Value* value = r.find("value");
  if (value == nullptr) {
    out += "OK\n";
  } else if (value->is_string()) {
    out += value->as_string();
    out += "\n";
  } else {
    // Numbers, booleans, arrays, objects and null reach this branch.
    append_pretty_line(out, *value);
  }
}

// For example, a size of 2048 prints "screenshot captured (2048 bytes)".
void render_screenshot(const json::Value& r, std::string& out) {
  out += "screenshot captured (";
  out += std::to_string(int_member(r, "size"));
  out += " bytes)\n";
}

}  // namespace

// The function-local static is built once, on the first call. A row whose renderer is nullptr uses
// the dispatch's rule for "browser." names. Rows with no builder after their arguments leave
// request building to the dispatch. Because `raw` has an empty method, it depends on raw_request
// to supply one.
const Subcommand& browser_group() {
  static const Subcommand kGroup{
      .name = "browser",
      .about = "Browser operations",
      .subcommands = {
          // Tab commands.
          {"list",
           "List open browser tabs in the focused qovaspace",
           "browser.list",
           render_list,
           {Argument::option("query", "query", "QUERY")
                .with_help("Filter by title or URL substring"),
            Argument::option("scope", "scope", "SCOPE")
                .with_default("project")
                .with_help("Filter by ownership scope: \"project\" (default, only browsers owned "
                           "by ZORVEL_PROJECT_PATH / focused project) or \"qovaspace\" (all "
                           "browsers in the qovaspace, opt-in for cross-project listings)")},
           empty_when_absent},
          {"open",
           "Open a new browser tab",
           "browser.open",
           render_open,
           {Argument::positional("url", "URL").with_help("URL to load")},
           empty_when_absent},
          {"close",
           "Close a browser tab",
           "browser.close",
           render_close,
           {browser_id("Browser ID (from `browser list`)")}},
          {"navigate",
           "Navigate to a URL",
           "browser.navigate",
           nullptr,
           {browser_id("Browser ID"),
            Argument::positional("url", "URL").make_required().with_help("URL to navigate to")}},
          {"back", "Go back in history", "browser.back", nullptr, {browser_id()}},
          {"forward", "Go forward in history", "browser.forward", nullptr, {browser_id()}},
          {"reload", "Reload the page", "browser.reload", nullptr, {browser_id()}},
          {"url", "Get the current URL", "browser.url.get", render_url, {browser_id()}},
          {"title", "Get the page title", "browser.get.title", render_title, {browser_id()}},

          // Page commands.
          {"click",
           "Click an element",
           "browser.click",
           nullptr,
           {browser_id(), selector("CSS selector")}},
          {"fill",
           "Fill an input field",
           "browser.fill",
           nullptr,
           {browser_id(), selector("CSS selector"), text("Text to fill")}},
          {"type",
           "Type text character-by-character",
           "browser.type",
           nullptr,
           {browser_id(), selector(), text()}},
          {"press",
           "Press a key",
           "browser.press",
           nullptr,
           {browser_id(), Argument::positional("key", "KEY")
                              .make_required()
                              .with_help("Key name (e.g. Enter, Tab, Escape)")}},
          {"snapshot",
           "Get accessibility tree snapshot",
           "browser.snapshot",
           render_snapshot,
           {browser_id(), Argument::option("max_depth", "max-depth", "MAX_DEPTH", ValueType::I64)
                              .with_help("Max DOM depth (default 12)")}},
          {"eval",
           "Execute JavaScript",
           "browser.eval",
           render_eval,
           {browser_id(),
            Argument::positional("script", "SCRIPT").make_required().with_help("JavaScript code")}},
          {"wait",
           "Wait for a condition",
           "browser.wait",
           nullptr,
           {browser_id(),
            Argument::option("selector", "selector", "SELECTOR")
                .with_help("CSS selector to wait for"),
            Argument::option("text", "text", "TEXT").with_help("Text to wait for"),
            Argument::option("url_contains", "url-contains", "URL_CONTAINS")
                .with_help("URL substring to wait for"),
            Argument::option("timeout", "timeout", "TIMEOUT", ValueType::I64)
                .with_default("5000")
                .with_help("Timeout in milliseconds")},
           wait_request},
          {"screenshot",
           "Capture a screenshot",
           "browser.screenshot",
           render_screenshot,
           {browser_id("Browser tab ID (tagged or bare UUID)"),
            Argument::flag("full_page", "full-page")
                .with_help("Capture the entire scrollable document. Default captures only the "
                           "visible viewport")}},
          {"raw",
           "Send any browser.* method with raw JSON params",
           "",
           nullptr,
           {Argument::positional("method", "METHOD")
                .make_required()
                .with_help("Full method name (e.g. browser.get.text)"),
            Argument::option("params", "params", "PARAMS")
                .with_default("{}")
                .with_help("JSON params string")},
           raw_request},
      }};
  // Every call returns a reference to the same table.
  return kGroup;
}

}  // namespace zorvel
