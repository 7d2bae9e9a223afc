// What every program does first, before its entry function runs.
#pragma once

namespace platform {

// Opens "/dev/null" on each of the standard descriptors 0, 1 and 2 that is not open (so later
// opens cannot take their numbers and output meant for them is discarded), and ignores SIGPIPE
// for the whole process, so a write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process.
void start_up();

}  // namespace platform
