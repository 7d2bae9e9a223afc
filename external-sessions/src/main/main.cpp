// zorvelqovas-external-sessions-helper: lists, searches and loads the session transcripts that
// other coding agents keep under HOME, and prints one JSON document.
#include <cerrno>
#include <new>
#include <string>

#include "common/platform/address_space.h"
#include "common/platform/allocator.h"
#include "common/platform/error.h"
#include "common/platform/os_error.h"
#include "common/platform/process_end.h"
#include "common/platform/process_name.h"
#include "common/platform/startup.h"
#include "external-sessions/src/lib/lines/large_read_gate.h"
#include "external-sessions/src/lib/load/load.h"
#include "external-sessions/src/lib/output/output.h"
#include "external-sessions/src/lib/scan/scan.h"
#include "external-sessions/src/lib/scan/worker_pool.h"
#include "external-sessions/src/lib/search/search.h"
#include "external-sessions/src/main/cli.h"


namespace {

using namespace sessions;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction from aggregate initialisation (clang 14).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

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

// The report of a document that could not be written for `error_number`.
platform::Error write_error(int error_number) {
  return platform::Error{platform::os_error_message(error_number), {}}.context(
      std::string(kWriteContext));
}

}  // namespace

int main(int argc, char** argv) {
  platform::start_up();
  // Its threads share the last free descriptors through the gate: the allocator counts the CPUs
  // now, not from a thread in the middle of that.
  platform::settle_arena_count();
  // What does not fit in memory beside other workers is done again alone once they have ended
  // (worker_pool.h); under a limit of address space, ended threads leave little of theirs behind,
  // and the allocator keeps large blocks alike whatever the number of workers.
  platform::map_large_blocks_apart(kLargeReadBytes);
  platform::lean_threads_under_limit(kWorkerStackBytes, kWorkerBlockBytes);
  platform::set_process_name("ZorvelQovas (external sessions helper)");
  // A worker that runs out of memory where its work does not handle it ends the run as this
  // thread does below.
  platform::end_on_lack_of_memory(write_error(ENOMEM).report());
  args::Command grammar = build_grammar();
  args::Matches matches = args::parse_or_exit(grammar, argc, argv);
  args::BindResult<Cli> cli = bind_cli(matches);
  if (!cli) args::exit_with_error(grammar, cli.error());
  // A file or line that cannot be held in memory is that file's diagnostic; a run that cannot hold
  // what is left (the list of files, the document) cannot write its document.
  std::optional<WriteError> error;
  try {
    error = run(cli.value());
  } catch (const std::bad_alloc&) {
    error = WriteError{ENOMEM};
  }
  if (error) {
    platform::print_error_report(write_error(error->error_number));
    return 1;
  }
  return 0;
}
