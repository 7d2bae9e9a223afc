// Running a piece of a test in a forked child, for what may end the process or wait for ever.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_support {

// Runs `body` in a forked child whose standard input is a pipe that never ends, and returns its
// exit status; a child still running after the guard time (a hang) is killed with its process
// group, and counts as status -1.
template <class Body>
inline int in_child(Body body) {
  int input[2];
  if (::pipe(input) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    ::_exit(body());
  }
  ::close(input[0]);
  int status = 0;
  if (pid > 0) {
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::close(input[1]);
  return pid > 0 && status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
