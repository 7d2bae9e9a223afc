// The operating-system services zorvel needs beyond sockets: the running executable's path,
// canonical paths, file existence, and running a child process with captured output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorvel {

// The path under which the system started this program.
std::optional<std::string> executable_path();

// An absolute path with symbolic links and "." / ".." resolved (realpath).
std::optional<std::string> canonical_path(const std::string& path);

// True when the metadata of `path` (following symbolic links) can be read.
bool path_exists(const std::string& path);

struct ChildResult {
  bool exited_zero = false;  // a normal exit with status 0
  std::string out;           // the whole standard output
};

// Runs `program` with `args` (argv[0] is `program`), standard input on the null device, standard
// output and standard error captured (standard error is discarded); waits for the end. Nothing
// when the child cannot be started or its output cannot be collected.
std::optional<ChildResult> run_capture(const std::string& program,
                                       const std::vector<std::string>& args);

}  // namespace zorvel
