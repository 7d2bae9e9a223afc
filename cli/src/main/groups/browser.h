// The `browser` command group: browser tabs and the pages they show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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

}  // namespace zorvel
