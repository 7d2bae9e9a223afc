// Writing to the standard streams. A failed write of standard output (a pipe whose reader has
// gone, a full device) fails the run, which reports it; a failed write of standard error is
// dropped, as there is nowhere left to report it. A descriptor that was closed at start is open
// on /dev/null (start-up), so what goes there is discarded without an error.
#pragma once

#include <string_view>

namespace zorvel {

// 0, or the errno of the write that failed.
int write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace zorvel
