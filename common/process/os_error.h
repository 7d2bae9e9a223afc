// Texts for operating-system errors.
#pragma once

#include <string>

namespace process {

// "<the system's description> (os error N)", e.g. "No such file or directory (os error 2)".
std::string os_error_message(int error_number);

}  // namespace process
