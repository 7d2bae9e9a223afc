// How a program ends on a failure it cannot go on from, whichever of its threads meets it.
//
// A thread that runs out of memory where nothing handles the failure (a walk thread, a matcher
// thread or worker, a worker of a pool) must not end the process by a signal, which is what an
// exception that leaves a thread does, nor drop the work it was doing and go on, which would
// leave the program's answer short without a word. It stops where it is, and the program ends
// as its main thread ends on the same failure: output brought to a clean stop, its own report on
// standard error, status 1.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Ends the process with `status`, after `last_words` (a report, say). Only the first call of the
// process ends it: a call made while another is under way, on any thread, waits for that one to
// end the process.
[[noreturn]] void end_process(int status, const std::function<void()>& last_words = {});

// From now on a std::bad_alloc that nothing catches, on any thread (the thread's stack is left as
// it is, nothing more of its work is done), ends the process through end_process: `quiet` first
// (the program brings its output to a clean stop, so no line is left half written), then
// `report` on standard error, then status 1. Both are made now, while memory is at hand; `quiet`
// must not allocate. Any other exception that nothing catches aborts, as it always did. Set it
// once, before the program's threads start.
void end_on_lack_of_memory(std::string report, std::function<void()> quiet = {});

}  // namespace platform
