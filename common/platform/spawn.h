// Thread creation for programs that can do without threads. A thread that cannot be created (the
// system is at its limit of processes or of memory) ends nothing: the caller goes on with the
// threads it has, and does the work itself when it has none. So every place that starts threads
// also knows how to do without.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace platform {

// Starts a thread that runs `body`, or returns nothing when no thread can be created, for
// whatever reason. The caller keeps its own copy of `body`, and can then run it on its own thread.
// A `body` that runs out of memory and does not handle it ends the program the way the program
// chose (process_end.h).
//
// Under a limit of address space (`ulimit -v`), threads never take the last quarter of it: the
// heap needs room too (what the program holds), and a stack that took it would turn a later
// allocation into a failure that nothing can handle.
std::optional<std::thread> try_spawn(std::function<void()> body);

}  // namespace platform
