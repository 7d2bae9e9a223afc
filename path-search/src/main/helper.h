// The helper's main loop: reads request lines from standard input until it ends, keeps the table
// of running search sessions, and owns the one standard-output writer that the sessions share.
#pragma once

#include <cstddef>

#include "common/platform/error.h"
#include "common/result/result.h"

namespace pathsearch_helper {

// How the helper's loop, and each request it handles, ends: done, or the error that ends the
// helper (its report goes to standard error, the status is 1).
using Outcome = common::Result<void, platform::Error>;

// Runs until `in_fd` ends (success) or a fatal error (the failure). Every session still running is
// told to stop before it returns; none is waited for. On return the output is quiet for good (the
// writer's lock stays held, once a line in progress has been finished), so the caller must end
// the process.
Outcome run_helper(int in_fd, int out_fd);

// The number of threads of a session's walk and of its matcher pool: the available parallelism,
// at most 12, and 1 when the platform cannot tell.
std::size_t session_threads();

}  // namespace pathsearch_helper
