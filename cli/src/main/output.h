// Writing to the standard streams. A failed write (a pipe whose reader has gone, a full device)
// is not an error of the run: the text is dropped and the run ends with the status it has.
#pragma once

#include <string_view>

namespace zorvel {

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace zorvel
