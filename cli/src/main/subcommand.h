// One row per subcommand of `zorvel`: its name, about text, arguments, the method it sends, how
// the params are built and how the result prints. The grammar, the binding, the request and the
// choice of rendering all follow from the rows, so a subcommand is added by adding its row.
//
// The rows are constant data: texts are literals and lists are initializer lists, so the tables
// are built without allocation (start-up is much of a run), and the grammar made from them holds
// views of their texts rather than copies. Declare a table only as a static object: the arrays
// behind its lists live as long as the object they initialise.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "cli/src/main/render.h"
#include "cli/src/main/request.h"
#include "common/args/args.h"

namespace zorvel {

// An argument as a row declares it; the grammar turns it into the args::Arg of the same fields.
struct Argument {
  std::string_view id = {};
  std::string_view long_name = {};   // empty for a positional
  std::string_view value_name = {};  // empty for a flag
  args::ValueType type = args::ValueType::Text;
  bool required = false;
  std::optional<std::string_view> default_value = {};
  std::string_view help = {};

  static constexpr Argument option(std::string_view id, std::string_view long_name,
                                   std::string_view value_name,
                                   args::ValueType type = args::ValueType::Text) {
    return {id, long_name, value_name, type};
  }
  static constexpr Argument flag(std::string_view id, std::string_view long_name) {
    return {id, long_name, {}, args::ValueType::Flag};
  }
  static constexpr Argument positional(std::string_view id, std::string_view value_name,
                                       args::ValueType type = args::ValueType::Text) {
    return {id, {}, value_name, type};
  }
  constexpr Argument with_help(std::string_view text) const {
    Argument a = *this;
    a.help = text;
    return a;
  }
  constexpr Argument make_required() const {
    Argument a = *this;
    a.required = true;
    return a;
  }
  constexpr Argument with_default(std::string_view text) const {
    Argument a = *this;
    a.default_value = text;
    return a;
  }
};

struct Subcommand;
using Subcommands = std::initializer_list<Subcommand>;

// What a subcommand sends, from its row and its parsed values.
using BuildRequest = Request (*)(const Subcommand& row, const args::Matches& values);

// Every argument under its own id: the value as parsed, null for an optional argument that was
// not given.
json::Object params_by_id(const Subcommand& row, const args::Matches& values);

// The row's method with params_by_id.
Request send_by_id(const Subcommand& row, const args::Matches& values);

// A leaf sends one method and renders its result; a group holds subcommands (and requires one)
// and sends nothing.
struct Subcommand {
  std::string_view name = {};
  std::string_view about = {};
  std::string_view method = {};
  Rendering render = nullptr;  // nullptr: the dispatch's fallback for `method`
  std::initializer_list<Argument> args = {};
  BuildRequest request = send_by_id;
  Subcommands subcommands = {};  // a group's, in help order
};

// The groups' rows, one function per file of groups/.
const Subcommand& shelf_group();
const Subcommand& terminal_group();
const Subcommand& file_group();
const Subcommand& shortcut_group();
const Subcommand& browser_group();
const Subcommand& qovaspace_group();
const Subcommand& comments_group();
const Subcommand& todo_group();

}  // namespace zorvel
