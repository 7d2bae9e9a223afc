// Running a child process to its end with its standard output captured.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ChildResult {
  bool exited_zero = false;  // a normal exit with status 0
  std::string out;           // the whole standard output
};

// Runs `program` with `args` (argv[0] is `program`), standard input on the null device, standard
// output and standard error captured (standard error is discarded); waits for the end. Nothing
// when the child cannot be started or its output cannot be collected.
std::optional<ChildResult> run_capture(const std::string& program,
                                       const std::vector<std::string>& args);

}  // namespace platform
