#include "cli/src/main/output.h"

#include <unistd.h>

#include "common/process/fd_writer.h"

namespace zorvel {

int write_stdout(std::string_view text) {
  return process::write_all(STDOUT_FILENO, text);
}
void write_stderr(std::string_view text) {
  process::write_all(STDERR_FILENO, text);
}

}  // namespace zorvel
