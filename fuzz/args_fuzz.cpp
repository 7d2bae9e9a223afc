// The command lines of zorvel and of the external-sessions helper: any argument vector is parsed
// without crashing, a refused one yields a printable text and the status the program would end
// with, and an accepted one binds (or fails to bind) to a command without crashing.
//
// Input: the first byte picks the grammar (even: zorvel, odd: external sessions); the rest is
// split at NUL bytes into the arguments after the program name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/src/main/command.h"
#include "common/args/args.h"
#include "common/json/writer.h"
#include "external-sessions/src/main/cli.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::string> split_arguments(std::string_view rest) {
  std::vector<std::string> argv{"prog"};
  if (rest.empty()) return argv;
  while (true) {
    const std::size_t nul = rest.find('\0');
    argv.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return argv;
}

void check_refusal(const args::Exit& exit) {
  FUZZ_CHECK(!exit.text.empty() && exit.text.back() == '\n');
  const bool informational =
      exit.kind == args::ErrorKind::DisplayHelp || exit.kind == args::ErrorKind::DisplayVersion;
  FUZZ_CHECK(exit.to_stdout == informational);
  FUZZ_CHECK(exit.status == (informational ? 0 : 2));
}

void check_zorvel(const args::ParseOutcome& outcome) {
  if (!outcome.ok()) return check_refusal(outcome.exit);
  const args::BindResult<zorvel::Command> command = zorvel::bind_command(*outcome.matches);
  if (!command) {
    FUZZ_CHECK(!command.error().message.empty());
    return;
  }
  const zorvel::Request request = zorvel::command_to_request(command.value());
  // Params are an object for every command but `browser raw`, whose params the user writes.
  FUZZ_CHECK(request.params.is_object() || command.value().subcommand->name == "raw");
  // What is sent must be writable as JSON.
  (void)json::to_compact(request.params);
}

void check_sessions(const args::ParseOutcome& outcome) {
  if (!outcome.ok()) return check_refusal(outcome.exit);
  const args::BindResult<sessions::Cli> cli = sessions::bind_cli(*outcome.matches);
  if (!cli) FUZZ_CHECK(!cli.error().message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Built once: the grammars do not change between inputs.
  static const args::Command zorvel_grammar = zorvel::build_command_line();
  static const args::Command sessions_grammar = sessions::build_grammar();
  const bool sessions_side = (data[0] & 1) != 0;
  const std::vector<std::string> argv =
      split_arguments(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (sessions_side) {
    check_sessions(args::parse(sessions_grammar, argv));
  } else {
    check_zorvel(args::parse(zorvel_grammar, argv));
  }
  return 0;
}
