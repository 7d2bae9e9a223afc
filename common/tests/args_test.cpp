/*
 * Tests the args parser against two grammars built here. run() puts a program path in front of
 * each command line as argv[0]. Accepted lines are compared through summary() of the deepest
 * subcommand's values. Rejected lines and help or version requests are compared by the kind,
 * status, stream and text of the exit the parser returns. A last test covers the lookup helpers
 * and the fixed error messages.
 */
#include "common/args/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using args::Arg;
using args::ErrorKind;
using args::ValueType;

// A grammar shaped like zorvel's: globals on the root, a group, leaves of every value type.
args::Command test_grammar() {
  // The name and version given here are what usage lines and the version text print, not argv[0].
  args::Command root("zorvel", "Zorvel IDE agent CLI");
  root.version = "0.1.0";
  // With no words at all the root prints its help to standard error, while options alone give
  // MissingSubcommand.
  root.require_subcommand();
  // Globals are accepted after any command name and show among the deepest command's values; an
  // absent flag still shows as false.
  root.add_arg(Arg::option("socket", "socket", "SOCKET", ValueType::Path)
                   .with_help("Override the Unix socket path")
                   .make_global());
  root.add_arg(Arg::flag("json", "json").with_help("Print JSON").make_global());
  root.add_subcommand("ping", "Health check");
  root.add_subcommand("help", "List methods")
      .add_arg(Arg::positional("method", "METHOD").with_help("One method"));
  // "shelf --json" fails with the group's own path in the message, as a group that requires a
  // subcommand.
  args::Command& shelf = root.add_subcommand("shelf", "Shelf operations").require_subcommand();
  shelf.add_subcommand("add", "Add a path")
      .add_arg(Arg::option("path", "path", "PATH").make_required())
      .add_arg(Arg::flag("select", "select"));
  shelf.add_subcommand("list", "List the shelf");
  // One option per integer type, to test signs and range ends; --status has a default and so
  // always appears in the values.
  root.add_subcommand("num", "Numbers")
      .add_arg(Arg::option("u", "u", "U", ValueType::U32))
      .add_arg(Arg::option("i", "i", "I", ValueType::I64))
      .add_arg(Arg::option("c", "c", "C", ValueType::U64))
      .add_arg(Arg::option("status", "status", "STATUS").with_default("active"))
      .add_arg(Arg::option("text", "text", "TEXT"));
  root.add_subcommand("send", "Send text")
      .add_arg(Arg::positional("text", "TEXT").make_required())
      .add_arg(Arg::option("id", "id", "ID"));
  return root;
}

// Texts are quoted so that empty and spaced values stay visible in the expected strings; numbers
// and flags print bare.
std::string show(const args::Value& v) {
  struct {
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::uint32_t n) const { return std::to_string(n); }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(std::uint64_t n) const { return std::to_string(n); }
  } visit;
  return std::visit(visit, v);
}

// "path/of/commands: id=value ..." for the deepest command, the globals included.
std::string summary(const args::Matches& root) {
  // The subcommand chain is followed down, so for example "shelf add" gives the path "shelf/add".
  std::string path;
  const args::Matches* m = &root;
  while (m->subcommand() != nullptr) {
    path += (path.empty() ? "" : "/") + m->subcommand_name();
    m = m->subcommand();
  }
  std::string out = path + ":";
  // The expected strings list ids in alphabetical order, so they rely on values() yielding that
  // order.
  for (const auto& [id, v] : m->values()) out += " " + id + "=" + show(v);
  return out;
}

args::ParseOutcome run(const args::Command& g, std::vector<std::string> words) {
  // The second grammar's usage prints its own name although argv[0] stays this path, which shows
  // that argv[0] is not used in texts.
  words.insert(words.begin(), "/usr/local/bin/zorvel");
  return args::parse(g, words);
}

TEST(ArgsParse, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  };
  // A global given once at each of several levels is not a repeat, and the value given at the
  // deepest level wins. Signed integers accept "+" and "-0", leading zeros are read as decimal,
  // and a value attached with "=" may begin with "-".
  const Case cases[] = {
      {{"ping"}, "ping: json=false"},
      {{"--json", "ping"}, "ping: json=true"},
      {{"ping", "--json"}, "ping: json=true"},
      {{"--json", "ping", "--json"}, "ping: json=true"},
      // The deepest --socket wins; --json at any level counts.
      {{"--socket", "/a", "shelf", "--socket=/b", "add", "--path", "p", "--socket", "/c"},
       "shelf/add: json=false path='p' select=false socket='/c'"},
      {{"--socket", "/a", "ping"}, "ping: json=false socket='/a'"},
      {{"shelf", "--json", "add", "--path=x", "--select"},
       "shelf/add: json=true path='x' select=true"},
      // Values that begin with "-" when attached; the empty text.
      {{"shelf", "add", "--path=-x"}, "shelf/add: json=false path='-x' select=false"},
      {{"shelf", "add", "--path="}, "shelf/add: json=false path='' select=false"},
      {{"help"}, "help: json=false"},
      {{"help", ""}, "help: json=false method=''"},
      {{"help", "shelf.add"}, "help: json=false method='shelf.add'"},
      // Positionals mix with options; "--" makes the rest positional.
      {{"send", "--id", "7", "hello"}, "send: id='7' json=false text='hello'"},
      {{"send", "--", "--json"}, "send: json=false text='--json'"},
      {{"send", "--id=1", "--", "-x"}, "send: id='1' json=false text='-x'"},
      {{"send", "-"}, "send: json=false text='-'"},
      // Integers: signs, minus zero, range ends; the default goes through the same conversion.
      {{"num", "--u", "+5", "--i=-9223372036854775808", "--c", "18446744073709551615"},
       "num: c=18446744073709551615 i=-9223372036854775808 json=false status='active' u=5"},
      {{"num", "--u=-0", "--i", "+9223372036854775807", "--c=+7"},
       "num: c=7 i=9223372036854775807 json=false status='active' u=0"},
      {{"num", "--u", "4294967295", "--status", "all"},
       "num: json=false status='all' u=4294967295"},
      {{"num", "--u", "007", "--text", " spaced "},
       "num: json=false status='active' text=' spaced ' u=7"},
  };
  // The grammar is built once and only read by parse, so cases cannot affect each other.
  const args::Command g = test_grammar();
  for (const Case& c : cases) {
    const args::ParseOutcome out = run(g, c.argv);
    // ASSERT ends the test at the first rejected line, since `*out.matches` is only usable after
    // success.
    ASSERT_TRUE(out.ok()) << c.expected << "\n" << out.exit.text;
    EXPECT_EQ(summary(*out.matches), c.expected);
  }
}

TEST(ArgsParse, RejectedCommandLines) {
  struct Case {
    std::vector<std::string> argv;
    ErrorKind kind;
    std::string text;  // a piece of what is printed
  };
  // Subcommand names match exactly: neither case nor a prefix is accepted. "help" and "-V" exist
  // only on the root. A separate word that begins with "-" counts as an option, not as a value:
  // "--u -1" is NoValue but "--u=-1" is InvalidValue. After "--", "ping" is only a positional,
  // which the root does not take.
  const Case cases[] = {
      {{"pong"}, ErrorKind::InvalidSubcommand, "unrecognized subcommand 'pong'"},
      {{"PING"}, ErrorKind::InvalidSubcommand, "'PING'"},
      {{"pin"}, ErrorKind::InvalidSubcommand, "'pin'"},
      {{"shelf", "help"}, ErrorKind::InvalidSubcommand, "'help'"},
      {{"--json"}, ErrorKind::MissingSubcommand, "'zorvel' requires a subcommand"},
      {{"shelf", "--json"}, ErrorKind::MissingSubcommand, "'zorvel shelf' requires a subcommand"},
      {{"ping", "--bogus"}, ErrorKind::UnknownArgument, "unexpected argument '--bogus' found"},
      {{"ping", "-x"}, ErrorKind::UnknownArgument, "'-x'"},
      {{"ping", "extra"}, ErrorKind::UnknownArgument, "unexpected argument 'extra' found"},
      {{"help", "a", "b"}, ErrorKind::UnknownArgument, "'b'"},
      {{"ping", "-V"}, ErrorKind::UnknownArgument, "'-V'"},
      {{"shelf", "--version"}, ErrorKind::UnknownArgument, "'--version'"},
      {{"--json=true", "ping"}, ErrorKind::UnexpectedValue, "'true'"},
      {{"ping", "--json", "--json"}, ErrorKind::ArgumentRepeated, "'--json' cannot be used"},
      {{"ping", "--socket", "/a", "--socket=/b"}, ErrorKind::ArgumentRepeated, "--socket"},
      {{"shelf", "add", "--path", "a", "--path", "b"}, ErrorKind::ArgumentRepeated, "--path"},
      {{"--socket", "", "ping"}, ErrorKind::InvalidValue, "--socket <SOCKET>"},
      {{"--socket=", "ping"}, ErrorKind::InvalidValue, "--socket <SOCKET>"},
      {{"shelf", "add", "--path", "-x"}, ErrorKind::NoValue, "a value is required for '--path"},
      {{"shelf", "add", "--path"}, ErrorKind::NoValue, "'--path <PATH>'"},
      {{"shelf", "add"}, ErrorKind::MissingRequiredArgument, "\n  --path <PATH>"},
      {{"send"}, ErrorKind::MissingRequiredArgument, "<TEXT>"},
      {{"shelf", "add", "--path", "a\xff"}, ErrorKind::InvalidUtf8, "UTF-8"},
      {{"num", "--u", "4294967296"}, ErrorKind::InvalidValue, "too large"},
      {{"num", "--u=-1"}, ErrorKind::InvalidValue, "invalid value '-1'"},
      {{"num", "--u", "-1"}, ErrorKind::NoValue, "a value is required for '--u <U>'"},
      {{"num", "--u", ""}, ErrorKind::InvalidValue, "empty"},
      {{"num", "--u", " 5"}, ErrorKind::InvalidValue, "invalid digit"},
      {{"num", "--u", "1.5"}, ErrorKind::InvalidValue, "invalid digit"},
      {{"num", "--u", "1e3"}, ErrorKind::InvalidValue, "invalid digit"},
      {{"num", "--u", "0x10"}, ErrorKind::InvalidValue, "invalid digit"},
      {{"num", "--u", "+"}, ErrorKind::InvalidValue, "invalid digit"},
      {{"num", "--i", "9223372036854775808"}, ErrorKind::InvalidValue, "too large"},
      {{"num", "--i=-9223372036854775809"}, ErrorKind::InvalidValue, "too small"},
      {{"num", "--c=-0"}, ErrorKind::InvalidValue, "invalid digit"},
      {{"num", "--c", "18446744073709551616"}, ErrorKind::InvalidValue, "too large"},
      // Options of a command follow its name: a leaf's option before the leaf is unknown.
      {{"--path", "x", "shelf", "add"}, ErrorKind::UnknownArgument, "'--path'"},
      {{"--", "ping"}, ErrorKind::UnknownArgument, "'ping'"},
  };
  const args::Command g = test_grammar();
  for (const Case& c : cases) {
    const args::ParseOutcome out = run(g, c.argv);
    // Each word is put in brackets so that empty words and spaces show in a failure message.
    std::string argv;
    for (const std::string& a : c.argv) argv += "[" + a + "]";
    ASSERT_FALSE(out.ok()) << argv;
    EXPECT_EQ(out.exit.kind, c.kind) << argv << "\n" << out.exit.text;
    // Every rejection exits with status 2 on standard error, begins with "error: " and carries a
    // usage line.
    EXPECT_EQ(out.exit.status, 2) << argv;
    EXPECT_FALSE(out.exit.to_stdout) << argv;
    EXPECT_NE(out.exit.text.find(c.text), std::string::npos) << argv << "\n" << out.exit.text;
    EXPECT_TRUE(out.exit.text.starts_with("error: ")) << argv;
    EXPECT_NE(out.exit.text.find("Usage: zorvel"), std::string::npos) << argv;
  }
}

TEST(ArgsParse, HelpVersionAndBareGroups) {
  struct Case {
    std::vector<std::string> argv;
    ErrorKind kind;
    bool to_stdout;
    int status;
    std::string starts;  // how the text begins
  };
  // A bare root or group prints help to standard error with status 2, whereas -h or --help prints
  // to standard output with status 0. Help and version win over anything after them, even an
  // unknown argument or a subcommand.
  const Case cases[] = {
      {{}, ErrorKind::DisplayHelpOnMissingSubcommand, false, 2, "Zorvel IDE agent CLI\n"},
      {{"shelf"}, ErrorKind::DisplayHelpOnMissingSubcommand, false, 2, "Shelf operations\n"},
      {{"-h"}, ErrorKind::DisplayHelp, true, 0, "Zorvel IDE agent CLI\n"},
      {{"--help"}, ErrorKind::DisplayHelp, true, 0, "Zorvel IDE agent CLI\n"},
      {{"shelf", "add", "-h"}, ErrorKind::DisplayHelp, true, 0, "Add a path\n"},
      // Help wins over a required argument not given yet.
      {{"send", "--help", "--bogus"}, ErrorKind::DisplayHelp, true, 0, "Send text\n"},
      {{"-V"}, ErrorKind::DisplayVersion, true, 0, "zorvel 0.1.0\n"},
      {{"--version", "ping"}, ErrorKind::DisplayVersion, true, 0, "zorvel 0.1.0\n"},
  };
  const args::Command g = test_grammar();
  for (const Case& c : cases) {
    const args::ParseOutcome out = run(g, c.argv);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.exit.kind, c.kind) << c.starts;
    EXPECT_EQ(out.exit.to_stdout, c.to_stdout) << c.starts;
    EXPECT_EQ(out.exit.status, c.status) << c.starts;
    EXPECT_TRUE(out.exit.text.starts_with(c.starts)) << out.exit.text;
  }
  // The version text is exact: the root's name, a space, the version and a newline.
  EXPECT_EQ(run(g, {"-V"}).exit.text, "zorvel 0.1.0\n");
}

TEST(ArgsHelp, ListsSubcommandsInOrderAndArgumentsWithGlobals) {
  const args::Command g = test_grammar();
  const std::string root = run(g, {"--help"}).exit.text;
  // Commands are listed in the order they were added, not sorted. The help column starts after the
  // widest option plus two spaces, and -h and -V come after the grammar's own options.
  EXPECT_EQ(root,
            "Zorvel IDE agent CLI\n"
            "\n"
            "Usage: zorvel [OPTIONS] <COMMAND>\n"
            "\n"
            "Commands:\n"
            "  ping   Health check\n"
            "  help   List methods\n"
            "  shelf  Shelf operations\n"
            "  num    Numbers\n"
            "  send   Send text\n"
            "\n"
            "Options:\n"
            "      --socket <SOCKET>  Override the Unix socket path\n"
            "      --json             Print JSON\n"
            "  -h, --help             Print help\n"
            "  -V, --version          Print version\n");
  // A leaf's help lists the globals and the default of --status, but no --version, which only the
  // root offers.
  const std::string leaf = run(g, {"num", "-h"}).exit.text;
  EXPECT_NE(leaf.find("Usage: zorvel num [OPTIONS]\n"), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("      --status <STATUS>  [default: active]\n"), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("      --socket <SOCKET>  Override"), std::string::npos) << leaf;
  EXPECT_EQ(leaf.find("--version"), std::string::npos) << leaf;
  const std::string send = run(g, {"send", "-h"}).exit.text;
  EXPECT_NE(send.find("Usage: zorvel send [OPTIONS] <TEXT>\n"), std::string::npos) << send;
  EXPECT_NE(send.find("Arguments:\n  <TEXT>\n"), std::string::npos) << send;
  // A required option appears in the usage line after [OPTIONS], which a leaf with options shows.
  const std::string add = run(g, {"shelf", "add", "-h"}).exit.text;
  EXPECT_NE(add.find("Usage: zorvel shelf add [OPTIONS] --path <PATH>\n"), std::string::npos)
      << add;
}

// The external-sessions helper's shape: a built-in help subcommand, possible values, u64 counts
// with defaults given as text, no about texts.
args::Command sessions_grammar() {
  // Possible values appear in error and help texts in this order.
  const std::vector<std::string_view> providers = {"codex", "claude", "kiro"};
  args::Command root("zorvelqovas-external-sessions");
  root.version = "0.1.0";
  root.require_subcommand();
  // The built-in help subcommand is listed last, with its own text even though the other commands
  // have none.
  root.help_subcommand = true;
  root.add_subcommand("scan")
      .add_arg(Arg::option("provider", "provider", "PROVIDER").with_possible_values(providers))
      .add_arg(Arg::option("limit", "limit", "LIMIT", ValueType::U64).with_default("500"));
  root.add_subcommand("search")
      .add_arg(Arg::positional("query", "QUERY").make_required())
      .add_arg(Arg::option("provider", "provider", "PROVIDER").with_possible_values(providers))
      .add_arg(Arg::option("limit", "limit", "LIMIT", ValueType::U64).with_default("100"));
  root.add_subcommand("load")
      .add_arg(Arg::option("provider", "provider", "PROVIDER")
                   .with_possible_values(providers)
                   .make_required())
      .add_arg(Arg::option("source_path", "source-path", "SOURCE_PATH").make_required());
  return root;
}

TEST(ArgsParse, SessionsHelperGrammar) {
  const args::Command g = sessions_grammar();
  struct Ok {
    std::vector<std::string> argv;
    std::string expected;
  };
  const Ok accepted[] = {
      {{"scan"}, "scan: limit=500"},
      {{"scan", "--limit=+7", "--provider", "kiro"}, "scan: limit=7 provider='kiro'"},
      {{"scan", "--limit", "0"}, "scan: limit=0"},
      {{"search", "--limit", "3", ""}, "search: limit=3 query=''"},
      {{"load", "--source-path", "/x.jsonl", "--provider=codex"},
       "load: provider='codex' source_path='/x.jsonl'"},
  };
  for (const Ok& c : accepted) {
    const args::ParseOutcome out = run(g, c.argv);
    ASSERT_TRUE(out.ok()) << c.expected << "\n" << out.exit.text;
    EXPECT_EQ(summary(*out.matches), c.expected);
  }

  // Possible values match exactly, so a capitalized value is rejected and the message lists the
  // accepted ones.
  const args::ParseOutcome bad = run(g, {"scan", "--provider", "Codex"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.exit.kind, ErrorKind::InvalidValue);
  EXPECT_NE(bad.exit.text.find("invalid value 'Codex' for '--provider <PROVIDER>'"),
            std::string::npos)
      << bad.exit.text;
  EXPECT_NE(bad.exit.text.find("[possible values: codex, claude, kiro]"), std::string::npos);

  // Each of these fails on standard error with status 2: bad numbers, missing required arguments,
  // --version below the root, an unknown name after help, and "help" named together with another
  // subcommand.
  for (const std::vector<std::string>& argv :
       std::vector<std::vector<std::string>>{{"scan", "--limit", "1.5"},
                                             {"scan", "--limit=-1"},
                                             {"search"},
                                             {"load", "--provider", "kiro"},
                                             {"load", "--source-path", "x"},
                                             {"scan", "--version"},
                                             {"help", "nope"},
                                             {"help", "help", "scan"},
                                             {"help", "scan", "help"}}) {
    const args::ParseOutcome out = run(g, argv);
    ASSERT_FALSE(out.ok()) << argv[0];
    EXPECT_EQ(out.exit.status, 2) << argv[0];
    EXPECT_FALSE(out.exit.to_stdout) << argv[0];
  }

  const args::ParseOutcome none = run(g, {});
  EXPECT_EQ(none.exit.status, 2);
  EXPECT_FALSE(none.exit.to_stdout);
  // With no about texts, names stand alone without padding, and help comes last with its text.
  EXPECT_NE(none.exit.text.find("\n  scan\n  search\n  load\n  help    Print this message"),
            std::string::npos)
      << none.exit.text;

  // The help subcommand with no name prints the root's help to standard output with status 0, not
  // the bare-root error.
  const args::ParseOutcome help = run(g, {"help"});
  EXPECT_EQ(help.exit.status, 0);
  EXPECT_TRUE(help.exit.to_stdout);
  EXPECT_TRUE(
      help.exit.text.starts_with("Usage: zorvelqovas-external-sessions [OPTIONS] <COMMAND>"))
      << help.exit.text;

  const std::string scan_help = run(g, {"help", "scan"}).exit.text;
  EXPECT_TRUE(scan_help.starts_with("Usage: zorvelqovas-external-sessions scan [OPTIONS]\n"))
      << scan_help;
  EXPECT_NE(scan_help.find("--provider <PROVIDER>  [possible values: codex, claude, kiro]"),
            std::string::npos)
      << scan_help;
  EXPECT_NE(scan_help.find("--limit <LIMIT>        [default: 500]"), std::string::npos)
      << scan_help;
  EXPECT_EQ(run(g, {"--version"}).exit.text, "zorvelqovas-external-sessions 0.1.0\n");

  // "help help": the help subcommand's own help.
  const args::ParseOutcome help_help = run(g, {"help", "help"});
  EXPECT_EQ(help_help.exit.status, 0);
  EXPECT_TRUE(help_help.exit.to_stdout);
  EXPECT_EQ(help_help.exit.text,
            "Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Usage: zorvelqovas-external-sessions help [COMMAND]...\n"
            "\n"
            "Arguments:\n"
            "  [COMMAND]...  Print help for the subcommand(s)\n");
}

TEST(ArgsBind, RequiredLookupsAndFixedMessages) {
  // Matches are filled by hand through set(), so the lookups are tested without parsing.
  args::Matches m;
  m.set("line", std::uint64_t{7});
  m.set("name", std::string("x"));
  EXPECT_EQ(args::require_u64(m, "line").value(), 7u);
  EXPECT_EQ(args::require_text(m, "name").value(), "x");
  // A value of another type is as good as missing.
  const auto wrong = args::require_text(m, "line");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, ErrorKind::MissingRequiredArgument);
  // The message names the id as stored, here "line", not an option spelling.
  EXPECT_EQ(wrong.error().message, "The following required argument was not provided: line");
  EXPECT_EQ(args::missing_subcommand().message,
            "A subcommand is required but one was not provided.");
  EXPECT_EQ(args::unrecognized_subcommand("nope").message,
            "The subcommand 'nope' wasn't recognized");
  const args::Command g = test_grammar();
  // render_error takes the chain of commands from the root to the failing one; with only the root,
  // the usage names the root and the text ends with the "--help" hint.
  const args::Command* path[] = {&g};
  EXPECT_EQ(args::render_error(path, args::missing_subcommand()),
            "error: A subcommand is required but one was not provided.\n\n"
            "Usage: zorvel [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
