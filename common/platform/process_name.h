// The process name that the system shows (ps, Activity Monitor) and that diagnostics use.
#pragma once

namespace platform {

// Sets the process name. The text is copied into storage that stays valid until the process
// ends, because the system keeps the pointer. On macOS this is setprogname(); on Linux the
// thread name (prctl PR_SET_NAME, which keeps the first 15 bytes) and the short program name
// that glibc diagnostics print.
void set_process_name(const char* name);

// The name last set, or nullptr.
const char* process_name();

}  // namespace platform
