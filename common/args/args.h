// A small declarative command-line parser: nested subcommands, typed values, defaults, generated
// help, version and error output.
//
// A program declares its grammar as a tree of `Command`s holding `Arg`s, then calls
// `parse_or_exit` (which prints help, version and errors itself and ends the process) or, in tests,
// `parse` (which returns what would have been printed and the exit status instead).
//
// Grammar rules the parser enforces, for every command:
//  - names (subcommands, long options) match exactly and in full; the only short options are
//    -h (every command) and -V (a command with a version);
//  - an option takes its value as the next argument or attached with "="; a value that begins
//    with "-" must be attached; a flag takes no value ("--flag=x" is an error);
//  - within one command an option or flag may be given once;
//  - positionals fill in declaration order and may be mixed with options; after "--" every
//    argument is a positional;
//  - global arguments (declared on the root) are accepted after the name of any command on the
//    chosen path; when given at several levels, the deepest one wins;
//  - a command that requires a subcommand prints its help on stderr with status 2 when nothing at
//    all follows its name, and reports a missing subcommand when only options follow.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.h"

namespace args {

enum class ValueType {
  Text,  // any valid UTF-8, the empty text included
  Path,  // any non-empty argument, taken as bytes
  U32,   // decimal, optional "+" or "-" sign, 0..4294967295 ("-0" is 0)
  I64,   // decimal, optional sign, the signed 64-bit range
  U64,   // decimal, optional "+" (no "-"), 0..18446744073709551615
  Flag,  // no value; false when absent
};

// The grammar holds views: its texts are literals (or static data) that outlive the parse, so
// declaring a grammar copies no text. Only a default value is held as its own text.
struct Arg {
  std::string_view id;          // key of the value in `Matches`
  std::string_view long_name;   // without "--"; empty for a positional argument
  std::string_view value_name;  // e.g. "PATH"; shown in help and errors
  ValueType type = ValueType::Text;
  bool required = false;
  std::optional<std::string> default_value;       // as text; goes through the same checks as input
  std::vector<std::string_view> possible_values;  // when non-empty, the value must be one of these
  std::string_view help;
  bool global = false;  // root only: accepted on every command of the chosen path

  // Builders. Positionals are numbered in the order they are added to a command.
  static Arg option(std::string_view id, std::string_view long_name, std::string_view value_name,
                    ValueType type = ValueType::Text);
  static Arg flag(std::string_view id, std::string_view long_name);
  static Arg positional(std::string_view id, std::string_view value_name,
                        ValueType type = ValueType::Text);

  Arg& with_help(std::string_view text) &;
  Arg&& with_help(std::string_view text) &&;
  Arg& make_required() &;
  Arg&& make_required() &&;
  Arg& with_default(std::string text) &;
  Arg&& with_default(std::string text) &&;
  Arg& with_possible_values(std::vector<std::string_view> values) &;
  Arg&& with_possible_values(std::vector<std::string_view> values) &&;
  Arg& make_global() &;
  Arg&& make_global() &&;

  bool is_positional() const { return long_name.empty(); }
};

struct Command {
  std::string_view name;
  std::string_view about;    // empty: none shown
  std::string_view version;  // non-empty: -V/--version exist on this command
  bool subcommand_required = false;
  bool help_subcommand = false;  // a built-in "help [SUBCOMMAND]" subcommand on this command
  std::vector<Arg> args;
  std::list<Command> subcommands;  // std::list: references returned by add_subcommand stay valid

  Command() = default;
  Command(std::string_view name_, std::string_view about_ = {}) : name(name_), about(about_) {}

  // Adds an argument; returns *this for chaining.
  Command& add_arg(Arg a);
  // Adds a subcommand at the end (help order) and returns it so it can be filled in place.
  Command& add_subcommand(std::string_view sub_name, std::string_view sub_about = {});
  Command& add_subcommand(Command sub);
  Command& require_subcommand() {
    subcommand_required = true;
    return *this;
  }
};

// The kinds of outcomes that end the parse; the first two are not errors.
enum class ErrorKind {
  DisplayHelp,                     // stdout, status 0
  DisplayVersion,                  // stdout, status 0
  DisplayHelpOnMissingSubcommand,  // nothing after a command that needs a subcommand: stderr, 2
  UnknownArgument,                 // unknown option, or a surplus positional
  InvalidSubcommand,               // unknown subcommand name
  MissingSubcommand,
  MissingRequiredArgument,
  NoValue,           // an option without its value
  InvalidValue,      // a value its type or its possible values reject
  UnexpectedValue,   // "--flag=value"
  ArgumentRepeated,  // the same option or flag twice in one command
  InvalidUtf8,       // a text value that is not valid UTF-8
};

struct Error {
  ErrorKind kind = ErrorKind::UnknownArgument;
  std::string message;  // one-line message without "error: " prefix or usage hint
};

// A parsed value; which alternative is held follows the argument's type (Text and Path: string).
using Value = std::variant<std::string, std::uint32_t, std::int64_t, std::uint64_t, bool>;

// The parse result of one command on the chosen path.
class Matches {
 public:
  const std::string& name() const { return name_; }

  // The chosen subcommand's name and matches; empty / nullptr when none.
  const std::string& subcommand_name() const { return sub_name_; }
  const Matches* subcommand() const { return sub_.get(); }

  bool contains(std::string_view id) const { return values_.find(id) != values_.end(); }
  const Value* find(std::string_view id) const;

  // Typed lookups; absent (nullopt / false) when the argument was not given and has no default,
  // or holds another type.
  std::optional<std::string> get_text(std::string_view id) const;  // Text and Path
  std::optional<std::uint64_t> get_u64(std::string_view id) const;
  bool get_flag(std::string_view id) const;

  // Every value held, by id (ascending).
  const std::map<std::string, Value, std::less<>>& values() const { return values_; }

  // Building (used by the parser and by tests that bind hand-made matches).
  void set(std::string id, Value v) { values_.insert_or_assign(std::move(id), std::move(v)); }
  Matches& set_subcommand(std::string sub_name);  // creates and returns the child
  void set_name(std::string n) { name_ = std::move(n); }

 private:
  std::string name_;
  std::map<std::string, Value, std::less<>> values_;
  std::string sub_name_;
  std::shared_ptr<Matches> sub_;  // shared: keeps Matches copyable
};

// The result of a binding step: a value or a binding error.
template <class T>
using BindResult = common::Result<T, Error>;

// The binding errors, with their fixed messages.
Error missing_subcommand();  // "A subcommand is required but one was not provided."
Error unrecognized_subcommand(
    std::string_view name);  // "The subcommand '{name}' wasn't recognized"
Error missing_argument(
    std::string_view id);  // "The following required argument was not provided: {id}"

// Required lookups for binding: the value, or missing_argument(id).
BindResult<std::string> require_text(const Matches& m, std::string_view id);
BindResult<std::uint64_t> require_u64(const Matches& m, std::string_view id);

// What a parse that does not succeed would print, and the status it ends with.
struct Exit {
  ErrorKind kind = ErrorKind::UnknownArgument;
  bool to_stdout = false;  // help and version go to stdout, everything else to stderr
  std::string text;        // the whole text, ending with a line feed
  int status = 2;
};

struct ParseOutcome {
  std::optional<Matches> matches;  // set on success
  Exit exit;                       // meaningful when !matches
  bool ok() const { return matches.has_value(); }
};

// argv[0] is the program's own path (ignored: the root's name is used in texts).
ParseOutcome parse(const Command& root, std::span<const std::string> argv);

// Parses, or prints help / version / error text and ends the process (write failures ignored).
Matches parse_or_exit(const Command& root, int argc, char** argv);

// The texts the parser prints; `path` is the chosen command path from the root ({&root, ...}).
std::string render_help(std::span<const Command* const> path);
std::string render_error(std::span<const Command* const> path, const Error& error);

// Prints a binding error the way the parser prints its own errors (with the root's usage) on
// stderr and ends the process with status 2.
[[noreturn]] void exit_with_error(const Command& root, const Error& error);

}  // namespace args
