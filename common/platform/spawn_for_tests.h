// What tests set of the thread creator (spawn.h), to reach the paths a program takes when the
// system refuses threads. Production code does not include this header.
#pragma once

namespace platform::spawn_for_tests {

// Allows try_spawn at most `threads` more threads, after which it fails as a system at its limit
// would; negative: no limit of its own (the default). Returns the allowance it replaces.
long allow_threads(long threads);

// The threads try_spawn may still create under the allowance (negative: no limit of its own).
long threads_allowed();

}  // namespace platform::spawn_for_tests
