// zorvelqovas-path-search-helper: runs fuzzy path searches for the host application. Requests come
// as JSON lines on standard input, notifications go out as JSON lines on standard output.
#include <unistd.h>

#include "common/platform/allocator.h"
#include "common/platform/error.h"
#include "common/platform/process_end.h"
#include "common/platform/process_name.h"
#include "common/platform/startup.h"
#include "path-search/src/main/helper.h"

int main() {
  platform::start_up();
  // Its threads share the last free descriptors through the gate: the allocator counts the CPUs
  // now, not from a thread in the middle of that.
  platform::settle_arena_count();
  platform::set_process_name("ZorvelQovas (path search helper)");
  const pathsearch_helper::Outcome outcome =
      pathsearch_helper::run_helper(STDIN_FILENO, STDOUT_FILENO);
  // The sessions' threads are never waited for: the process ends here, at once, while they may
  // still run (running static destructors under them would not be safe). One of them that is
  // ending it for lack of memory already ends it with its own report.
  platform::end_process(outcome ? 0 : 1, [&] {
    if (!outcome) platform::print_error_report(outcome.error());
  });
}
