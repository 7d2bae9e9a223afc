// The helper's command line: grammar, parsed values and binding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/args/args.h"
#include "external-sessions/src/lib/sessions/provider.h"

namespace sessions {

inline constexpr std::string_view kRootCommandName = "zorvelqovas-external-sessions";
inline constexpr std::string_view kVersion = ZORVEL_VERSION;  // the project version, from the build
inline constexpr std::uint64_t kDefaultSearchLimit = 100;

struct ScanCommand {
  std::optional<Provider> provider;
  std::uint64_t limit = 0;
};

struct SearchCommand {
  std::string query;
  std::optional<Provider> provider;
  std::uint64_t limit = 0;
};

struct LoadCommand {
  Provider provider = Provider::Codex;
  std::string source_path;
};

// One variant per subcommand, in the grammar's order.
using SessionsCommand = std::variant<ScanCommand, SearchCommand, LoadCommand>;

struct Cli {
  SessionsCommand command;
};

// The root command with its subcommands scan, search and load.
args::Command build_grammar();

// The provider of an accepted provider name (the parser already limits the names).
std::optional<Provider> parse_provider(std::string_view name);

// Binds a successful parse of build_grammar(); a binding error when a value is missing.
args::BindResult<Cli> bind_cli(const args::Matches& matches);

}  // namespace sessions
