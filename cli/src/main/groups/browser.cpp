// The `browser` command group: browser tabs and the pages they show. Browser methods without a
// rendering here print "OK" (the dispatch's rule for "browser." names).
#include "cli/src/main/command.h"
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

// `list` and `open` send the empty text, not null, for a text that was not given.
Request empty_when_absent(const Subcommand& row, const args::Matches& values) {
  json::Object params = params_by_id(row, values);
  for (auto& [key, value] : params) {
    if (value.is_null()) value = "";
  }
  return {row.method, std::move(params)};
}

// The host names the awaited text "text_contains".
Request wait_request(const Subcommand& row, const args::Matches& values) {
  json::Object params = params_by_id(row, values);
  groups::rename(params, "text", "text_contains");
  return {row.method, std::move(params)};
}

// The method goes out as given, unchecked; the params are the value that the text holds as JSON,
// any type, with arrays and objects nested at most 127 levels, or an empty object when the text
// is not such a value.
Request raw_request(const Subcommand&, const args::Matches& values) {
  Request request{values.get_text("method").value_or(""), json::Object{}};
  json::ParseResult r =
      json::parse(values.get_text("params").value_or("{}"), json::ReadOptions{.max_depth = 127});
  if (r.ok) request.params = std::move(r.value);
  return request;
}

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

}  // namespace

Subcommand browser_group() {
  return group(
      "browser", "Browser operations",
      {
          // Tab commands.
          {"list",
           "List open browser tabs in the focused qovaspace",
           "browser.list",
           render_list,
           {Arg::option("query", "query", "QUERY").with_help("Filter by title or URL substring"),
            Arg::option("scope", "scope", "SCOPE")
                .with_default("project")
                .with_help("Filter by ownership scope: \"project\" (default, only browsers owned "
                           "by ZORVEL_PROJECT_PATH / focused project) or \"qovaspace\" (all "
                           "browsers in the qovaspace, opt-in for cross-project listings)")},
           empty_when_absent},
          {"open",
           "Open a new browser tab",
           "browser.open",
           render_open,
           {Arg::positional("url", "URL").with_help("URL to load")},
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
            Arg::positional("url", "URL").make_required().with_help("URL to navigate to")}},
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
           {browser_id(), Arg::positional("key", "KEY")
                              .make_required()
                              .with_help("Key name (e.g. Enter, Tab, Escape)")}},
          {"snapshot",
           "Get accessibility tree snapshot",
           "browser.snapshot",
           render_snapshot,
           {browser_id(), Arg::option("max_depth", "max-depth", "MAX_DEPTH", ValueType::I64)
                              .with_help("Max DOM depth (default 12)")}},
          {"eval",
           "Execute JavaScript",
           "browser.eval",
           render_eval,
           {browser_id(),
            Arg::positional("script", "SCRIPT").make_required().with_help("JavaScript code")}},
          {"wait",
           "Wait for a condition",
           "browser.wait",
           nullptr,
           {browser_id(),
            Arg::option("selector", "selector", "SELECTOR").with_help("CSS selector to wait for"),
            Arg::option("text", "text", "TEXT").with_help("Text to wait for"),
            Arg::option("url_contains", "url-contains", "URL_CONTAINS")
                .with_help("URL substring to wait for"),
            Arg::option("timeout", "timeout", "TIMEOUT", ValueType::I64)
                .with_default("5000")
                .with_help("Timeout in milliseconds")},
           wait_request},
          {"screenshot",
           "Capture a screenshot",
           "browser.screenshot",
           render_screenshot,
           {browser_id("Browser tab ID (tagged or bare UUID)"),
            Arg::flag("full_page", "full-page")
                .with_help("Capture the entire scrollable document. Default captures only the "
                           "visible viewport")}},
          {"raw",
           "Send any browser.* method with raw JSON params",
           "",
           nullptr,
           {Arg::positional("method", "METHOD")
                .make_required()
                .with_help("Full method name (e.g. browser.get.text)"),
            Arg::option("params", "params", "PARAMS")
                .with_default("{}")
                .with_help("JSON params string")},
           raw_request},
      });
}

}  // namespace zorvel
