// zorvel: sends one request to the running host application and prints its answer.
#include <cerrno>
#include <new>

#include "cli/src/main/command.h"
#include "cli/src/main/output.h"
#include "cli/src/main/run.h"
#include "common/platform/os_error.h"
#include "common/platform/startup.h"

int main(int argc, char** argv) {
  platform::start_up();
  // The grammar is built and checked before any environment variable or socket is touched.
  const args::Command grammar = zorvel::build_command_line();
  const args::Matches matches = args::parse_or_exit(grammar, argc, argv);
  zorvel::Cli cli;
  cli.socket = matches.get_text("socket");
  cli.json = matches.get_flag("json");
  args::BindResult<zorvel::Command> command = zorvel::bind_command(matches);
  if (!command) args::exit_with_error(grammar, command.error());
  cli.command = std::move(command).value();
  std::string error;
  try {
    common::Result<void> done = zorvel::run(std::move(cli));
    if (done) return 0;
    error = std::move(done).error();
  } catch (const std::bad_alloc&) {
    // A response, or its rendering, that cannot be held in the memory the process may use.
    error = platform::os_error_message(ENOMEM);
  }
  zorvel::write_stderr("zorvel: " + error + "\n");
  return 1;
}
