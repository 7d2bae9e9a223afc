// Runs a program to its end as a test needs it: given arguments, environment, working folder
// and standard input; its standard descriptors closed, on /dev/full or on a pipe whose reader has
// gone; optionally under an address-space limit and on a few CPUs. Collects its output and how
// it ended. A program that stops making progress is killed after a deadline, so a hang fails the
// test instead of stalling it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

enum class Input {
  Text,    // a pipe that carries `input_text`, then ends
  Null,    // "/dev/null"
  Closed,  // descriptor 0 not open at all
};

enum class Output {
  Pipe,        // a pipe read to its end by the runner
  Closed,      // descriptor 1 not open at all
  DevFull,     // "/dev/full": every write fails with "No space left on device"
  GoneReader,  // a pipe whose read end was closed before the program started
};

struct Launch {
  std::string program;            // a path, or a name looked up in PATH when it holds no "/"
  std::vector<std::string> args;  // without the program itself
  std::optional<std::map<std::string, std::string>> env;  // nothing: the test's own
  Input input = Input::Text;
  std::string input_text;
  Output output = Output::Pipe;
  std::string cwd;  // empty: the test's own
  // The deadline: a program is killed once its pipes have been idle for this long in all (no
  // byte in or out, or none left open while it still runs). A guard against hangs, not a timing:
  // a program that takes or gives a long text keeps its pipes busy and is not hung.
  int guard_seconds = 60;
  // > 0: the program's address-space limit in bytes (RLIMIT_AS), set in the child before the
  // program starts.
  std::size_t address_space_limit = 0;
  // > 0: the program runs on the first this many of the test's CPUs (with an address-space
  // limit only).
  std::size_t cpus = 0;
};

struct Outcome {
  int status = -1;      // exit status, -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  bool killed = false;  // killed at the deadline
  std::string out;
  std::string err;
};

// Starts the program as `launch` says, feeds its input, collects its output and waits for it.
// A program that cannot be started has status -1 and no output.
Outcome run(const Launch& launch);

// Narrows the calling thread's CPU affinity to the first `count` CPUs it may run on; programs it
// starts inherit the mask. False when the mask could not be read or set.
bool keep_first_cpus(std::size_t count);

// Whether this build runs the programs under a sanitizer that reserves terabytes of address space
// at start (ASan, TSan): such a program cannot start under an address-space limit at all.
constexpr bool sanitizer_reserves_address_space() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace testing_support
