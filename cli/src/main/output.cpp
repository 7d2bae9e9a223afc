/*
 * Writes go through platform::write_all; only standard output's result is returned to the caller.
 */
#include "cli/src/main/output.h"

#include <unistd.h>

#include "common/platform/fd_writer.h"

namespace zorvel {

int write_stdout(std::string_view text) {
  return platform::write_all(STDOUT_FILENO, text);
}
void write_stderr(std::string_view text) {
  platform::write_all(STDERR_FILENO, text);
}

}  // namespace zorvel
