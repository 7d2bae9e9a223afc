// Texts for operating-system errors.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "<the system's description> (os error N)", e.g. "No such file or directory (os error 2)".
std::string os_error_message(int error_number);

// The read error of a stream (a line, a file) whose bytes are not well-formed UTF-8.
inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

}  // namespace platform
