// zorvelqovas-external-sessions-helper: lists, searches and loads the session transcripts that
// other coding agents keep under HOME, and prints one JSON document.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "external-sessions/src/main/cli.h"
#include "external-sessions/src/main/jsonl.h"
#include "external-sessions/src/main/output.h"
#include "external-sessions/src/main/scan.h"
#include "external-sessions/src/main/load.h"
#include "external-sessions/src/main/search.h"

namespace {

using namespace sessions;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::optional<WriteError> run(const Cli& cli) {
  return std::visit(
      Overloaded{
          [](const ScanCommand& c) { return print_json(scan(c.provider, c.limit)); },
          [](const SearchCommand& c) {
            return print_json(search_sessions(c.query, c.provider, c.limit));
          },
          [](const LoadCommand& c) { return load_transcript(c.provider, c.source_path); },
      },
      cli.command);
}

// Standard descriptors closed at start are opened on /dev/null, so that a later failure to
// write is a write failure; the broken-pipe signal is ignored so such a write returns an error.
void start_up() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void set_process_name() {
  // The system keeps the pointer: the storage lives until the process ends.
  static char name[] = "ZorvelQovas (external sessions helper)";
  ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

void report_write_error(const WriteError& error) {
  std::string report = "Error: ";
  report += kWriteContext;
  report += "\n\nCaused by:\n    ";
  report += system_error_text(error.error_number);
  report += '\n';
  // A failure to write the report changes nothing: the status is 1 anyway.
  ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  start_up();
  set_process_name();
  args::Command grammar = build_grammar();
  args::Matches matches = args::parse_or_exit(grammar, argc, argv);
  args::BindResult<Cli> cli = bind_cli(matches);
  if (!cli) args::exit_with_error(grammar, cli.error());
  if (std::optional<WriteError> error = run(cli.value())) {
    report_write_error(*error);
    return 1;
  }
  return 0;
}
