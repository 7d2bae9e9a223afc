// The `browser` command group: browser tabs and the pages they show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

struct BrowserCommand {
  // Tab commands.
  struct List {
    std::optional<std::string> query;
    std::string scope = "project";
  };
  struct Open {
    std::optional<std::string> url;
  };
  struct Close {
    std::string browser_id;
  };
  struct Navigate {
    std::string browser_id;
    std::string url;
  };
  struct Back {
    std::string browser_id;
  };
  struct Forward {
    std::string browser_id;
  };
  struct Reload {
    std::string browser_id;
  };
  struct Url {
    std::string browser_id;
  };
  struct Title {
    std::string browser_id;
  };
  // Page commands.
  struct Click {
    std::string browser_id;
    std::string selector;
  };
  struct Fill {
    std::string browser_id;
    std::string selector;
    std::string text;
  };
  struct Type {
    std::string browser_id;
    std::string selector;
    std::string text;
  };
  struct Press {
    std::string browser_id;
    std::string key;
  };
  struct Snapshot {
    std::string browser_id;
    std::optional<std::int64_t> max_depth;
  };
  struct Eval {
    std::string browser_id;
    std::string script;
  };
  struct Wait {
    std::string browser_id;
    std::optional<std::string> selector;
    std::optional<std::string> text;
    std::optional<std::string> url_contains;
    std::int64_t timeout = 5000;
  };
  struct Screenshot {
    std::string browser_id;
    bool full_page = false;
  };
  struct Raw {
    std::string method;
    std::string params = "{}";
  };
  std::variant<List, Open, Close, Navigate, Back, Forward, Reload, Url, Title, Click, Fill, Type,
               Press, Snapshot, Eval, Wait, Screenshot, Raw>
      value;
};

void add_browser_subcommands(args::Command& group);
args::BindResult<BrowserCommand> bind_browser(const args::Matches& group_matches);
Request browser_to_request(const BrowserCommand& c);
// Browser methods without an entry here print "OK" (the dispatch's rule for "browser." names).
std::span<const RenderingEntry> browser_renderings();

// The params of `browser raw`: the value that `text` holds as JSON, any type, with arrays and
// objects nested at most 127 levels; an empty object when the text is not such a value.
json::Value raw_params(std::string_view text);

}  // namespace zorvel
