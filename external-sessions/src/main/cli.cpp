/*
 * Declares the helper's command line (the scan, search and load subcommands) and binds a
 * successful parse into a Cli holding one command variant. build_grammar sets which options each
 * subcommand takes and which are required. bind_cli then reads those same names back from the
 * matched subcommand: provider and limit for scan and search, the query for search, and provider
 * and source path for load. Any value that cannot be read becomes a binding failure.
 */
#include "external-sessions/src/main/cli.h"

#include "external-sessions/src/lib/scan/scan.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {
namespace {

// Every id in kAllProviders becomes a possible value, so the parser itself refuses other provider
// names.
args::Arg provider_option() {
  std::vector<std::string_view> names;
  for (Provider p : kAllProviders) names.push_back(provider_id(p));
  return args::Arg::option("provider", "provider", "PROVIDER").with_possible_values(names);
}

// The option is typed as unsigned 64-bit and always has a default, so require_u64 in bind_cli
// finds a value even when the user gave none.
args::Arg limit_option(std::uint64_t default_limit) {
  return args::Arg::option("limit", "limit", "LIMIT", args::ValueType::U64)
      .with_default(std::to_string(default_limit));
}

// An absent provider stands for all of them.
args::BindResult<std::optional<Provider>> optional_provider(const args::Matches& m) {
  std::optional<std::string> name = m.get_text("provider");
  if (!name) return std::optional<Provider>();
  // The parser already limited the names, yet a name parse_provider does not know is still
  // reported as a missing provider argument.
  std::optional<Provider> p = parse_provider(*name);
  if (!p) return common::Failure(args::missing_argument("provider"));
  return p;
}

}  // namespace

std::optional<Provider> parse_provider(std::string_view name) {
  return provider_from_id(name);
}

args::Command build_grammar() {
  args::Command root{kRootCommandName};
  root.version = kVersion;
  root.help_subcommand = true;
  root.require_subcommand();

  root.add_subcommand("scan").add_arg(provider_option()).add_arg(limit_option(kDefaultScanLimit));
  root.add_subcommand("search")
      .add_arg(args::Arg::positional("query", "QUERY").make_required())
      .add_arg(provider_option())
      .add_arg(limit_option(kDefaultSearchLimit));
  root.add_subcommand("load")
      .add_arg(provider_option().make_required())
      .add_arg(args::Arg::option("source_path", "source-path", "SOURCE_PATH").make_required());
  return root;
}

args::BindResult<Cli> bind_cli(const args::Matches& matches) {
  const args::Matches* sub = matches.subcommand();
  if (sub == nullptr) return common::Failure(args::missing_subcommand());
  const std::string& name = matches.subcommand_name();
  // scan and search share the provider and limit; only search goes on to read its required query.
  if (name == "scan" || name == "search") {
    auto provider = optional_provider(*sub);
    if (!provider) return common::Failure(provider.error());
    auto limit = args::require_u64(*sub, "limit");
    if (!limit) return common::Failure(limit.error());
    if (name == "scan") return Cli{ScanCommand{provider.value(), limit.value()}};
    auto query = args::require_text(*sub, "query");
    if (!query) return common::Failure(query.error());
    return Cli{SearchCommand{query.value(), provider.value(), limit.value()}};
  }
  // load's provider is required by the grammar, so it is read as plain text rather than through
  // optional_provider, where absence means every provider.
  if (name == "load") {
    auto provider_name = args::require_text(*sub, "provider");
    if (!provider_name) return common::Failure(provider_name.error());
    std::optional<Provider> provider = parse_provider(provider_name.value());
    if (!provider) return common::Failure(args::missing_argument("provider"));
    auto source = args::require_text(*sub, "source_path");
    if (!source) return common::Failure(source.error());
    return Cli{LoadCommand{*provider, source.value()}};
  }
  // Reached only for a subcommand name that none of the branches above handle.
  return common::Failure(args::unrecognized_subcommand(name));
}

}  // namespace sessions
