// The root grammar of zorvel, the top-level frame of binding, and the requests of ping, whoami
// and help.
#include "cli/src/main/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/writer.h"

namespace zorvel {
namespace {

// Puts the program name in front as argv[0], so a case lists only the words after it.
args::ParseOutcome parse_line(const args::Command& grammar, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"zorvel"};
  argv.insert(argv.end(), words.begin(), words.end());
  return args::parse(grammar, argv);
}

// Besides the root's name, version and required subcommand, this pins the order: the three leaves
// first, then the eight groups.
TEST(CliGrammar, RootDeclaresElevenSubcommandsInOrder) {
  const args::Command root = build_command_line();
  EXPECT_EQ(root.name, "zorvel");
  EXPECT_EQ(root.version, "0.1.0");
  EXPECT_TRUE(root.subcommand_required);
  std::vector<std::string> names;
  for (const args::Command& sub : root.subcommands) {
    names.emplace_back(sub.name);
    // Every group requires a subcommand; the three leaves do not.
    EXPECT_EQ(sub.subcommand_required, !sub.subcommands.empty()) << sub.name;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"ping", "whoami", "help", "shelf", "terminal", "file",
                                      "shortcut", "browser", "qovaspace", "comments", "todo"}));
  // --help ends the parse with an exit whose text is the help. The lines are matched as
  // substrings, so the padding that aligns names and descriptions is part of what is checked.
  const std::string help = parse_line(root, {"--help"}).exit.text;
  for (const char* line :
       {"  ping       Health check; returns app version and protocol version\n",
        "  todo       Quick todo / sticky note operations (F053)\n",
        "      --socket <SOCKET>  Override the Unix socket path (default: $ZORVEL_SOCKET or "
        "bundle-scoped path)\n",
        "      --json             Print machine-readable JSON instead of a human-readable "
        "summary\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  }
}

// Parsed with the real grammar, bound, and turned into the request that goes out.
TEST(CliGrammar, TopLevelRequests) {
  // socket and json are what the parse left at the top level; method and params describe the
  // request that results.
  struct Case {
    std::vector<std::string> argv;
    std::string method;
    std::string params;
    std::optional<std::string> socket;
    bool json;
  };
  // The fourth case gives --socket both before and after the subcommand; the later one, "/b",
  // wins. "--" makes "--json" a METHOD value rather than the flag. "=x" and "" pass through as
  // METHOD unchanged. With no METHOD at all, params are {} with no null member.
  const Case cases[] = {
      {{"ping"}, "ping", "{}", std::nullopt, false},
      {{"--json", "whoami"}, "whoami", "{}", std::nullopt, true},
      {{"help", "--json"}, "help", "{}", std::nullopt, true},
      {{"--socket", "/a", "help", "shelf.add", "--socket", "/b"},
       "help",
       R"({"method":"shelf.add"})",
       "/b",
       false},
      {{"help", "--", "--json"}, "help", R"({"method":"--json"})", std::nullopt, false},
      {{"help", "=x"}, "help", R"({"method":"=x"})", std::nullopt, false},
      {{"help", ""}, "help", R"({"method":""})", std::nullopt, false},
  };
  const args::Command grammar = build_command_line();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.front());
    const args::ParseOutcome parsed = parse_line(grammar, c.argv);
    // When the parse fails, exit.text carries its message.
    ASSERT_TRUE(parsed.ok()) << parsed.exit.text;
    EXPECT_EQ(parsed.matches->get_text("socket"), c.socket);
    EXPECT_EQ(parsed.matches->get_flag("json"), c.json);
    const args::BindResult<Command> bound = bind_command(*parsed.matches);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    // Binding comes before conversion: command_to_request works only from a bound Command.
    const Request r = command_to_request(bound.value());
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(json::to_compact(r.params), c.params);
  }
}

// The binder is fed Matches built by hand, without the parser, to reach its top-level errors
// directly.
TEST(CliBind, TopLevelFrameErrors) {
  args::Matches none;
  const args::BindResult<Command> missing = bind_command(none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, args::ErrorKind::MissingSubcommand);
  EXPECT_EQ(missing.error().message, "A subcommand is required but one was not provided.");

  args::Matches unknown;
  // "Ping" is rejected because subcommand names are matched case by case; only "ping" is known.
  unknown.set_subcommand("Ping");
  const args::BindResult<Command> bad = bind_command(unknown);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, args::ErrorKind::InvalidSubcommand);
  EXPECT_EQ(bad.error().message, "The subcommand 'Ping' wasn't recognized");

  // A group's own binding errors pass through unchanged.
  args::Matches group;
  // A group named without a subcommand of its own fails inside the group's binding, with the same
  // message as an empty top level.
  group.set_subcommand("shelf");
  const args::BindResult<Command> bare_group = bind_command(group);
  ASSERT_FALSE(bare_group.ok());
  EXPECT_EQ(bare_group.error().message, "A subcommand is required but one was not provided.");
}

}  // namespace
}  // namespace zorvel
