/*
 * Builds command-line declarations from Arg and Command values and parses argv against them into a
 * tree of Matches, one node per subcommand taken. Parser reads the tokens once, keeping a stack of
 * Levels that mirrors the path of commands entered. Each value is converted by its ValueType and
 * stored in the current level's Matches, except global values, which collect in one map. After the
 * last token, finish checks the required subcommand and arguments, fills in false for absent flags
 * and declared defaults, and copies the globals into every level. Help, version and any error end
 * parsing with an Exit carrying rendered text, a stream choice and a status, which parse_or_exit
 * writes before exiting.
 */
#include "common/args/args.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>

#include "common/platform/fd_writer.h"
#include "common/text/padding.h"
#include "common/text/utf8.h"

namespace args {

// ---------------------------------------------------------------------------------------------
// Declaration builders

Arg Arg::option(std::string_view id_, std::string_view long_name_, std::string_view value_name_,
                ValueType t) {
  // Declares a --long_name option that takes a value, shown as value_name in help and usage and
  // converted as t when parsed.
  Arg a;
  a.id = id_;
  a.long_name = long_name_;
  a.value_name = value_name_;
  a.type = t;
  return a;
}

// Declares a --long_name switch with no value; giving it stores true, and finish stores false when
// it is absent.
Arg Arg::flag(std::string_view id_, std::string_view long_name_) {
  Arg a;
  a.id = id_;
  a.long_name = long_name_;
  a.type = ValueType::Flag;
  return a;
}

// Declares an argument filled by position rather than by a long name; value_name appears as <NAME>
// or [NAME] in usage.
Arg Arg::positional(std::string_view id_, std::string_view value_name_, ValueType t) {
  Arg a;
  a.id = id_;
  a.value_name = value_name_;
  a.type = t;
  return a;
}

Arg& Arg::with_help(std::string_view text) & {
  help = text;
  return *this;
}
// The rvalue overloads let a chain on a temporary, such as Arg::flag(...).with_help(...), be moved
// into add_arg. Inside the body *this is an lvalue, so the & overload does the work.
Arg&& Arg::with_help(std::string_view text) && {
  return std::move(with_help(text));
}
Arg& Arg::make_required() & {
  required = true;
  return *this;
}
Arg&& Arg::make_required() && {
  return std::move(make_required());
}
Arg& Arg::with_default(std::string text) & {
  default_value = std::move(text);
  return *this;
}
Arg&& Arg::with_default(std::string text) && {
  return std::move(with_default(std::move(text)));
}
Arg& Arg::with_possible_values(std::vector<std::string_view> values) & {
  possible_values = std::move(values);
  return *this;
}
Arg&& Arg::with_possible_values(std::vector<std::string_view> values) && {
  return std::move(with_possible_values(std::move(values)));
}
Arg& Arg::make_global() & {
  global = true;
  return *this;
}
Arg&& Arg::make_global() && {
  return std::move(make_global());
}

// Returns the command itself so declarations can be chained.
Command& Command::add_arg(Arg a) {
  args.push_back(std::move(a));
  return *this;
}

// Returns the new child so it can be filled in place. The reference is good only until the next
// subcommand is added here, since the vector may move its elements.
Command& Command::add_subcommand(std::string_view sub_name, std::string_view sub_about) {
  return subcommands.emplace_back(sub_name, sub_about);
}

Command& Command::add_subcommand(Command sub) {
  return subcommands.emplace_back(std::move(sub));
}

// ---------------------------------------------------------------------------------------------
// Matches

const Value* Matches::find(std::string_view id) const {
  // Null when nothing was stored under id: neither a given value, a default nor a false flag.
  auto it = values_.find(id);
  return it == values_.end() ? nullptr : &it->second;
}

namespace {
// Gives nullopt both when id is absent and when its stored value holds a different alternative, so
// asking for the wrong type reads as absent.
template <class T>
std::optional<T> get_as(const Matches& m, std::string_view id) {
  const Value* v = m.find(id);
  if (v == nullptr || !std::holds_alternative<T>(*v)) return std::nullopt;
  return std::get<T>(*v);
}
}  // namespace

std::optional<std::string> Matches::get_text(std::string_view id) const {
  return get_as<std::string>(*this, id);
}
std::optional<std::uint64_t> Matches::get_u64(std::string_view id) const {
  return get_as<std::uint64_t>(*this, id);
}
bool Matches::get_flag(std::string_view id) const {
  return get_as<bool>(*this, id).value_or(false);
}

// Replaces any earlier subcommand matches with a fresh, empty node named after the subcommand, and
// returns it for the parser to fill.
Matches& Matches::set_subcommand(std::string sub_name) {
  sub_ = std::make_shared<Matches>();
  sub_->name_ = sub_name;
  sub_name_ = std::move(sub_name);
  return *sub_;
}

// ---------------------------------------------------------------------------------------------
// Binding helpers

Error missing_subcommand() {
  return {ErrorKind::MissingSubcommand, "A subcommand is required but one was not provided."};
}

Error unrecognized_subcommand(std::string_view name) {
  return {ErrorKind::InvalidSubcommand,
          "The subcommand '" + std::string(name) + "' wasn't recognized"};
}

Error missing_argument(std::string_view id) {
  return {ErrorKind::MissingRequiredArgument,
          "The following required argument was not provided: " + std::string(id)};
}

namespace {
template <class T>
BindResult<T> require_as(std::optional<T> v, std::string_view id) {
  if (!v) return common::Failure(missing_argument(id));
  return std::move(*v);
}
}  // namespace

BindResult<std::string> require_text(const Matches& m, std::string_view id) {
  return require_as(m.get_text(id), id);
}
BindResult<std::uint64_t> require_u64(const Matches& m, std::string_view id) {
  return require_as(m.get_u64(id), id);
}

// ---------------------------------------------------------------------------------------------
// Text helpers

namespace {

constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// ---------------------------------------------------------------------------------------------
// Value conversion

const char* const kEmptyNumber = "cannot parse integer from empty string";
const char* const kInvalidDigit = "invalid digit found in string";
const char* const kTooLarge = "number too large to fit in target type";
const char* const kTooSmall = "number too small to fit in target type";

// Sign and magnitude are kept apart so each type applies its own range; I64 accepts a magnitude of
// 2^63 only when negative.
struct Magnitude {
  bool negative = false;
  std::uint64_t value = 0;
  const char* error = nullptr;  // set when the text is not a number that fits 64 bits
};

// Decimal digits with an optional sign; white space, fractions, exponents and hexadecimal are
// invalid digits.
Magnitude read_magnitude(std::string_view s, bool minus_allowed) {
  // A lone sign is an invalid digit, and so is '-' when minus_allowed is false. Overflow is tested
  // before each step. For "18446744073709551616", the last digit 6 finds 1844674407370955161 above
  // (max - 6) / 10 = 1844674407370955160, so the text is too large; a final 5 passes and gives the
  // maximum.
  Magnitude m;
  if (s.empty()) return {false, 0, kEmptyNumber};
  std::size_t i = 0;
  if (s[0] == '+' || (s[0] == '-' && minus_allowed)) {
    m.negative = s[0] == '-';
    i = 1;
    if (s.size() == 1) return {false, 0, kInvalidDigit};
  }
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return {false, 0, kInvalidDigit};
    const auto d = static_cast<std::uint64_t>(s[i] - '0');
    if (m.value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      // The message follows the sign, so "-99999999999999999999" is reported as too small, not too
      // large.
      m.error = m.negative ? kTooSmall : kTooLarge;
      return m;
    }
    m.value = m.value * 10 + d;
  }
  return m;
}

// On failure, value is empty and kind says why; reason, when not empty, is appended to the
// invalid-value message.
struct Converted {
  std::optional<Value> value;
  ErrorKind kind = ErrorKind::InvalidValue;
  std::string reason;
};

// Flags ignore the text and become true. Paths are refused only when empty and are not checked as
// UTF-8. Text must be valid UTF-8 and, when possible values are declared, must equal one of them
// exactly.
Converted convert(const Arg& arg, std::string_view text) {
  switch (arg.type) {
    case ValueType::Flag:
      return {Value{true}, {}, {}};
    case ValueType::Path:
      if (text.empty()) return {std::nullopt, ErrorKind::InvalidValue, "a path must not be empty"};
      return {Value{std::string(text)}, {}, {}};
    case ValueType::Text:
      if (!text::is_valid_utf8(text)) return {std::nullopt, ErrorKind::InvalidUtf8, {}};
      if (!arg.possible_values.empty() &&
          std::find(arg.possible_values.begin(), arg.possible_values.end(), text) ==
              arg.possible_values.end()) {
        return {std::nullopt, ErrorKind::InvalidValue, {}};
      }
      return {Value{std::string(text)}, {}, {}};
    case ValueType::U32: {
      const Magnitude m = read_magnitude(text, true);
      if (m.error) return {std::nullopt, ErrorKind::InvalidValue, m.error};
      // "-0" and "+0" pass as 0; any other negative is too small for an unsigned type.
      if (m.negative && m.value != 0) return {std::nullopt, ErrorKind::InvalidValue, kTooSmall};
      if (m.value > std::numeric_limits<std::uint32_t>::max()) {
        return {std::nullopt, ErrorKind::InvalidValue, kTooLarge};
      }
      return {Value{static_cast<std::uint32_t>(m.value)}, {}, {}};
    }
    case ValueType::I64: {
      const Magnitude m = read_magnitude(text, true);
      if (m.error) return {std::nullopt, ErrorKind::InvalidValue, m.error};
      constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
      if (!m.negative) {
        if (m.value > kMaxPositive) return {std::nullopt, ErrorKind::InvalidValue, kTooLarge};
        return {Value{static_cast<std::int64_t>(m.value)}, {}, {}};
      }
      // The negative bound is one past the positive one: "-9223372036854775808" has magnitude 2^63
      // and passes, while "-9223372036854775809" does not.
      if (m.value > kMaxPositive + 1) return {std::nullopt, ErrorKind::InvalidValue, kTooSmall};
      // -(2^63) has no positive counterpart; negate in unsigned arithmetic.
      return {Value{static_cast<std::int64_t>(0 - m.value)}, {}, {}};
    }
    case ValueType::U64: {
      // Minus is not allowed here, so "-1" is reported as an invalid digit rather than as too
      // small.
      const Magnitude m = read_magnitude(text, false);
      if (m.error) return {std::nullopt, ErrorKind::InvalidValue, m.error};
      return {Value{m.value}, {}, {}};
    }
  }
  // Reached only for a type outside the cases above; the result holds no value, kind InvalidValue
  // and no reason.
  return {};
}

// ---------------------------------------------------------------------------------------------
// Help and usage

std::string arg_display(const Arg& a) {
  // Gives "<NAME>" for a positional, "--name" for a flag and "--name <NAME>" for an option taking
  // a value.
  std::string s;
  if (a.is_positional()) return s.append("<").append(a.value_name).append(">");
  s.append("--").append(a.long_name);
  if (a.type == ValueType::Flag) return s;
  return s.append(" <").append(a.value_name).append(">");
}

// Joins the names on the path with spaces, e.g. root "app" and subcommand "run" give "app run".
std::string command_path_name(std::span<const Command* const> path) {
  std::string s;
  for (const Command* c : path) {
    if (!s.empty()) s += ' ';
    s += c->name;
  }
  return s;
}

// After [OPTIONS], lists the deepest command's required options, then its positionals as <NAME>
// when required or [NAME] when not. COMMAND comes last, in brackets that show whether a subcommand
// is required. Root globals are not listed.
std::string usage_line(std::span<const Command* const> path) {
  const Command& cmd = *path.back();
  std::string s = "Usage: " + command_path_name(path) + " [OPTIONS]";
  for (const Arg& a : cmd.args) {
    if (!a.is_positional() && a.required) s += " " + arg_display(a);
  }
  for (const Arg& a : cmd.args) {
    if (a.is_positional())
      s.append(a.required ? " <" : " [").append(a.value_name).append(a.required ? ">" : "]");
  }
  if (!cmd.subcommands.empty() || cmd.help_subcommand) {
    s += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  }
  return s + "\n";
}

struct HelpRow {
  std::string left;
  std::string right;
};

// Left cells are padded to the widest one, counted in characters rather than bytes, then followed
// by two spaces. A row with no right text is printed unpadded, so it has no trailing spaces, and
// an empty row list prints no title.
void append_section(std::string& out, std::string_view title, const std::vector<HelpRow>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const HelpRow& r : rows) width = std::max(width, text::char_count(r.left));
  out += "\n";
  out += title;
  out += ":\n";
  for (const HelpRow& r : rows) {
    out += "  ";
    if (r.right.empty()) {
      out += r.left;
    } else {
      text::append_padded(out, r.left, width);
      out += "  ";
      out += r.right;
    }
    out += "\n";
  }
}

// The possible values, comma-separated.
std::string value_list(const Arg& a) {
  std::string list;
  for (const std::string_view v : a.possible_values)
    list.append(list.empty() ? "" : ", ").append(v);
  return list;
}

// Joins the help, default and possible values with single spaces. For example, help "Mode",
// default "a" and values a and b give "Mode [default: a] [possible values: a, b]".
std::string arg_help(const Arg& a) {
  std::string s(a.help);
  const auto add = [&](const std::string& part) {
    if (!s.empty()) s += ' ';
    s += part;
  };
  if (a.default_value) add("[default: " + *a.default_value + "]");
  if (!a.possible_values.empty()) {
    std::string list;
    add("[possible values: " + value_list(a) + "]");
  }
  return s;
}

// The arguments a command accepts: its own, then the root's globals (when it is not the root).
std::vector<const Arg*> accepted_args(std::span<const Command* const> path) {
  // Only the root's globals are added, never those of commands between root and leaf, and only
  // below the root, where the root's own list already holds them. A command's own arguments come
  // first, so find_long prefers them on a name clash.
  std::vector<const Arg*> out;
  for (const Arg& a : path.back()->args) out.push_back(&a);
  if (path.size() > 1) {
    for (const Arg& a : path.front()->args) {
      if (a.global) out.push_back(&a);
    }
  }
  return out;
}

std::string possible_values_note(const Arg& a) {
  return "\n  [possible values: " + value_list(a) + "]";
}

// The built-in "help" subcommand's own help ("help help"): it takes subcommand names and has no
// options of its own.
std::string render_help_of_help(std::span<const Command* const> path) {
  // Fixed text whose usage names the path the help subcommand was reached from, e.g. "app help
  // [COMMAND]..."; it lists no options.
  std::string out = std::string(kHelpAbout) + "\n\n";
  out += "Usage: " + command_path_name(path) + " help [COMMAND]...\n";
  append_section(out, "Arguments", {{"[COMMAND]...", "Print help for the subcommand(s)"}});
  return out;
}

}  // namespace

// Sections come in a fixed order: about, usage, Commands (built-in help last), Arguments, Options.
// Option rows start with four spaces, the width of "-h, ", so long names line up with "--help".
// "-V, --version" appears only when the command has a version.
std::string render_help(std::span<const Command* const> path) {
  const Command& cmd = *path.back();
  std::string out;
  if (!cmd.about.empty()) out.append(cmd.about).append("\n\n");
  out += usage_line(path);

  std::vector<HelpRow> commands;
  for (const Command& sub : cmd.subcommands) {
    commands.push_back({std::string(sub.name), std::string(sub.about)});
  }
  if (cmd.help_subcommand) commands.push_back({"help", std::string(kHelpAbout)});
  append_section(out, "Commands", commands);

  std::vector<HelpRow> positionals, options;
  for (const Arg* a : accepted_args(path)) {
    if (a->is_positional()) {
      positionals.push_back({std::string(a->required ? "<" : "[")
                                 .append(a->value_name)
                                 .append(a->required ? ">" : "]"),
                             arg_help(*a)});
    } else {
      options.push_back({"    " + arg_display(*a), arg_help(*a)});
    }
  }
  options.push_back({"-h, --help", "Print help"});
  if (!cmd.version.empty()) options.push_back({"-V, --version", "Print version"});
  append_section(out, "Arguments", positionals);
  append_section(out, "Options", options);
  return out;
}

// The error text, a blank line, the usage of the command path and a pointer to --help.
std::string render_error(std::span<const Command* const> path, const Error& error) {
  std::string out = "error: " + error.message + "\n\n" + usage_line(path);
  out += "\nFor more information, try '--help'.\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// One per command entered, root first. matches points into the outcome's Matches tree,
// positionals_filled counts the positionals taken in order, and seen drives repeat detection.
struct Level {
  const Command* cmd;
  Matches* matches;
  std::size_t positionals_filled = 0;
  std::set<std::string, std::less<>> seen;  // ids given at this level
};

class Parser {
 public:
  // Holds references only: root and the argv strings must outlive the parser. argv[0], the program
  // name, is skipped.
  Parser(const Command& root, std::span<const std::string> argv) : root_(root), argv_(argv) {}

  ParseOutcome run() {
    ParseOutcome outcome;
    outcome.matches.emplace();
    outcome.matches->set_name(std::string(root_.name));
    levels_.push_back({&root_, &*outcome.matches, 0, {}});
    path_.push_back(&root_);
    // With nothing after the program name, a root that needs a subcommand shows its help on
    // standard error with status 2, not a missing-subcommand error.
    if (root_.subcommand_required && argv_.size() <= 1) {
      outcome.matches.reset();
      outcome.exit = help_exit(false);
      return outcome;
    }

    // Tokens are sorted in this order: anything after "--" is positional, and "--" itself is
    // dropped. "--x" is a long option and "-x" a short one. Any other word, a lone "-" included,
    // may name a subcommand or fill a positional.
    for (i_ = 1; i_ < argv_.size(); ++i_) {
      const std::string& tok = argv_[i_];
      std::optional<Exit> stop;
      if (after_dashes_) {
        stop = positional(tok);
      } else if (tok == "--") {
        after_dashes_ = true;
      } else if (tok.starts_with("--")) {
        stop = long_option(tok);
      } else if (tok.size() > 1 && tok[0] == '-') {
        stop = short_option(tok);
      } else {
        stop = word(tok);
      }
      // The first token that stops parsing discards all matches, so a caller gets either full
      // matches or an exit, never both.
      if (stop) {
        outcome.matches.reset();
        outcome.exit = std::move(*stop);
        return outcome;
      }
    }
    if (std::optional<Exit> stop = finish()) {
      outcome.matches.reset();
      outcome.exit = std::move(*stop);
    }
    return outcome;
  }

 private:
  Level& current() { return levels_.back(); }

  // Every parse error goes to standard error with status 2 and shows the usage of the path entered
  // so far.
  Exit error_exit(ErrorKind kind, std::string message) {
    return {kind, false, render_error(path_, Error{kind, std::move(message)}), 2};
  }

  // Help that was asked for (-h, --help, help) goes to standard output with status 0. Help shown
  // because a subcommand is missing goes to standard error with status 2.
  Exit help_exit(bool to_stdout) {
    return {to_stdout ? ErrorKind::DisplayHelp : ErrorKind::DisplayHelpOnMissingSubcommand,
            to_stdout, render_help(path_), to_stdout ? 0 : 2};
  }

  // Searches only what the current path accepts, so a subcommand's options are unknown until its
  // name is given, while root globals are found at any depth.
  const Arg* find_long(std::string_view name) const {
    for (const Arg* a : accepted_args(path_)) {
      if (!a->is_positional() && a->long_name == name) return a;
    }
    return nullptr;
  }

  // Bad values are echoed lossily as UTF-8 in the message. Global values go into globals_ rather
  // than the current level, so finish can spread them to every level.
  std::optional<Exit> store(const Arg& arg, std::string_view text) {
    Converted c = convert(arg, text);
    if (!c.value) {
      if (c.kind == ErrorKind::InvalidUtf8) {
        return error_exit(c.kind,
                          "invalid UTF-8 was detected in the value of '" + arg_display(arg) + "'");
      }
      std::string msg =
          "invalid value '" + text::to_utf8_lossy(text) + "' for '" + arg_display(arg) + "'";
      if (!c.reason.empty()) msg += ": " + c.reason;
      if (!arg.possible_values.empty()) msg += possible_values_note(arg);
      return error_exit(c.kind, std::move(msg));
    }
    if (arg.global) {
      // Levels only ever get deeper, so the last value given is the deepest one.
      globals_.insert_or_assign(std::string(arg.id), std::move(*c.value));
    } else {
      current().matches->set(std::string(arg.id), std::move(*c.value));
    }
    return std::nullopt;
  }

  // Repeats are counted per level: the same id given twice at one level fails, while a global
  // given once at root and once in a subcommand is allowed.
  std::optional<Exit> mark_seen(const Arg& arg) {
    if (!current().seen.insert(std::string(arg.id)).second) {
      return error_exit(ErrorKind::ArgumentRepeated,
                        "the argument '" + arg_display(arg) + "' cannot be used multiple times");
    }
    return std::nullopt;
  }

  std::optional<Exit> long_option(const std::string& tok) {
    // Splits at the first '=': "--name=a=b" gives name "name" and value "a=b", and "--name=" gives
    // an attached empty value, which still counts as a value.
    const std::size_t eq = tok.find('=');
    const std::string_view name =
        std::string_view(tok).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const std::optional<std::string_view> attached =
        eq == std::string::npos
            ? std::nullopt
            : std::optional<std::string_view>(std::string_view(tok).substr(eq + 1));
    const bool is_help = name == "help";
    // --version is built in only for a command that has a version; elsewhere it is looked up like
    // any other option.
    const bool is_version = name == "version" && !current().cmd->version.empty();
    if (is_help || is_version) {
      if (attached) {
        return error_exit(ErrorKind::UnexpectedValue,
                          "unexpected value '" + text::to_utf8_lossy(*attached) + "' for '--" +
                              std::string(name) + "' found; no more were expected");
      }
      return is_help ? help_exit(true) : version_exit();
    }
    const Arg* arg = find_long(name);
    if (arg == nullptr) {
      return error_exit(
          ErrorKind::UnknownArgument,
          "unexpected argument '" +
              text::to_utf8_lossy(eq == std::string::npos ? std::string_view(tok)
                                                          : std::string_view(tok).substr(0, eq)) +
              "' found");
    }
    // Repetition is checked before the value, so a repeated option fails as repeated even if its
    // second value is also bad.
    if (auto e = mark_seen(*arg)) return e;
    if (arg->type == ValueType::Flag) {
      if (attached) {
        return error_exit(ErrorKind::UnexpectedValue,
                          "unexpected value '" + text::to_utf8_lossy(*attached) + "' for '" +
                              arg_display(*arg) + "' found; no more were expected");
      }
      return store(*arg, {});
    }
    // A value starting with '-' must be attached, e.g. "--n=-4"; "--n -4" fails as a missing
    // value.
    if (attached) return store(*arg, *attached);
    // A detached value must not look like an option: "--text -x" is a missing value, not "-x".
    if (i_ + 1 >= argv_.size() || argv_[i_ + 1].starts_with("-")) {
      return error_exit(ErrorKind::NoValue, "a value is required for '" + arg_display(*arg) +
                                                "' but none was supplied");
    }
    // Consumes the value token so the loop does not read it again.
    ++i_;
    return store(*arg, argv_[i_]);
  }

  // Prints "<name> <version>" of the current command on standard output with status 0.
  Exit version_exit() {
    const Command& cmd = *current().cmd;
    std::string text(cmd.name);
    text.append(" ").append(cmd.version).append("\n");
    return {ErrorKind::DisplayVersion, true, std::move(text), 0};
  }

  // No declared argument has a short form. Only -h, and -V when the command has a version, are
  // known, so a bundle such as "-hV" is unknown.
  std::optional<Exit> short_option(const std::string& tok) {
    if (tok == "-h") return help_exit(true);
    if (tok == "-V" && !current().cmd->version.empty()) return version_exit();
    return error_exit(ErrorKind::UnknownArgument,
                      "unexpected argument '" + text::to_utf8_lossy(tok) + "' found");
  }

  // Subcommand names win over positionals. Once a command with subcommands has no free positional
  // left, any other word is an unrecognized subcommand.
  std::optional<Exit> word(const std::string& tok) {
    const Command& cmd = *current().cmd;
    for (const Command& sub : cmd.subcommands) {
      if (sub.name == tok) return descend(sub);
    }
    if (cmd.help_subcommand && tok == "help") return help_subcommand();
    if (!cmd.subcommands.empty() && !has_free_positional()) {
      return error_exit(ErrorKind::InvalidSubcommand,
                        "unrecognized subcommand '" + text::to_utf8_lossy(tok) + "'");
    }
    return positional(tok);
  }

  bool has_free_positional() {
    const auto& a = current().cmd->args;
    return current().positionals_filled <
           static_cast<std::size_t>(std::count_if(
               a.begin(), a.end(), [](const Arg& x) { return x.is_positional(); }));
  }

  // Fills the next positional in declaration order, so the second word goes to the second declared
  // positional. With none left, the word is an unexpected argument.
  std::optional<Exit> positional(const std::string& tok) {
    std::size_t n = 0;
    for (const Arg& a : current().cmd->args) {
      if (!a.is_positional()) continue;
      if (n++ == current().positionals_filled) {
        ++current().positionals_filled;
        current().seen.insert(std::string(a.id));
        return store(a, tok);
      }
    }
    return error_exit(ErrorKind::UnknownArgument,
                      "unexpected argument '" + text::to_utf8_lossy(tok) + "' found");
  }

  // Makes the subcommand's matches the current level. If the subcommand needs a subcommand and no
  // token follows, its help goes to standard error; if only options follow, finish reports the
  // missing subcommand instead.
  std::optional<Exit> descend(const Command& sub) {
    Matches& m = current().matches->set_subcommand(std::string(sub.name));
    levels_.push_back({&sub, &m, 0, {}});
    path_.push_back(&sub);
    if (sub.subcommand_required && i_ + 1 >= argv_.size()) return help_exit(false);
    return std::nullopt;
  }

  // "help [SUBCOMMAND...]": the help of the named command, on stdout. "help" names the built-in
  // subcommand itself, which has no subcommands below it.
  std::optional<Exit> help_subcommand() {
    bool help_of_help = false;
    for (++i_; i_ < argv_.size(); ++i_) {
      const Command* next = nullptr;
      for (const Command& sub : path_.back()->subcommands) {
        if (sub.name == argv_[i_]) next = &sub;
      }
      if (next == nullptr && !help_of_help && path_.back()->help_subcommand &&
          argv_[i_] == "help") {
        help_of_help = true;
        continue;
      }
      if (next == nullptr || help_of_help) {
        return error_exit(ErrorKind::InvalidSubcommand,
                          "unrecognized subcommand '" + text::to_utf8_lossy(argv_[i_]) + "'");
      }
      path_.push_back(next);
    }
    if (help_of_help) return Exit{ErrorKind::DisplayHelp, true, render_help_of_help(path_), 0};
    return help_exit(true);
  }

  // First checks whether the deepest command is missing its subcommand. Then it applies defaults
  // at every level and collects missing required arguments, reported together one per line, and
  // finally copies globals into each level. A default that fails conversion is reported at once as
  // an invalid default.
  std::optional<Exit> finish() {
    const Command& deepest = *current().cmd;
    if (deepest.subcommand_required && current().matches->subcommand() == nullptr) {
      std::string names;
      for (const Command& sub : deepest.subcommands)
        names.append(names.empty() ? "" : ", ").append(sub.name);
      if (deepest.help_subcommand) names += (names.empty() ? "" : ", ") + std::string("help");
      return error_exit(
          ErrorKind::MissingSubcommand,
          "'" + command_path_name(path_) +
              "' requires a subcommand but one was not provided\n  [subcommands: " + names + "]");
    }
    std::string missing;
    for (Level& level : levels_) {
      for (const Arg& a : level.cmd->args) {
        // A global given at any level counts as present here, so neither its default nor false is
        // applied over it.
        if (level.matches->contains(a.id) || (a.global && globals_.count(a.id))) continue;
        if (a.required) {
          missing += "\n  " + arg_display(a);
        } else if (a.type == ValueType::Flag) {
          if (a.global) {
            globals_[std::string(a.id)] = false;
          } else {
            level.matches->set(std::string(a.id), false);
          }
        } else if (a.default_value) {
          Converted c = convert(a, *a.default_value);
          if (!c.value) {
            return error_exit(
                ErrorKind::InvalidValue,
                "invalid default value '" + *a.default_value + "' for '" + arg_display(a) + "'");
          }
          if (a.global) {
            globals_[std::string(a.id)] = std::move(*c.value);
          } else {
            level.matches->set(std::string(a.id), std::move(*c.value));
          }
        }
      }
    }
    if (!missing.empty()) {
      return error_exit(ErrorKind::MissingRequiredArgument,
                        "the following required arguments were not provided:" + missing);
    }
    // Every command on the path sees the resolved global values.
    for (Level& level : levels_) {
      // A global given in a subcommand thus also appears in the root's matches, and every level
      // sees the same value.
      for (const auto& [id, v] : globals_) level.matches->set(id, v);
    }
    return std::nullopt;
  }

  const Command& root_;
  std::span<const std::string> argv_;
  std::vector<Level> levels_;
  std::vector<const Command*> path_;
  // Global values by id across the whole path, filled by store and by finish.
  std::map<std::string, Value, std::less<>> globals_;
  // The token index is shared with long_option and help_subcommand, which advance it to consume
  // the tokens they read.
  std::size_t i_ = 0;
  bool after_dashes_ = false;
};

}  // namespace

ParseOutcome parse(const Command& root, std::span<const std::string> argv) {
  return Parser(root, argv).run();
}

// Copies argv into strings and returns the matches. On help, version or error it writes the exit
// text to the stream the Exit names and exits with its status, so it does not return.
Matches parse_or_exit(const Command& root, int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  ParseOutcome outcome = parse(root, words);
  if (outcome.ok()) return std::move(*outcome.matches);
  platform::write_all(outcome.exit.to_stdout ? STDOUT_FILENO : STDERR_FILENO, outcome.exit.text);
  std::exit(outcome.exit.status);
}

// Shows the usage of the root command alone, whatever subcommand was taken, and exits with status
// 2.
void exit_with_error(const Command& root, const Error& error) {
  const Command* path[] = {&root};
  platform::write_all(STDERR_FILENO, render_error(path, error));
  std::exit(2);
}

}  // namespace args
