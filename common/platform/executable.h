// The path of the running executable.
#pragma once

#include <string>

namespace platform {

// Fills `path` with the absolute path of the running executable and returns 0, or returns the
// errno of the failure. On Linux the target of /proc/self/exe (links resolved); on macOS
// _NSGetExecutablePath, which may still contain symbolic links.
int current_executable_path(std::string& path);

}  // namespace platform
