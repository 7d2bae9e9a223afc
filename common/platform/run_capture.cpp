/*
 * Runs a program with posix_spawn, its standard input on the null device and its standard output
 * and error on two pipes, then reads both pipes until each ends and reaps the child. Only the dup2
 * copies on descriptors 1 and 2 reach the child, because the pipes themselves are close-on-exec.
 */
#include "common/platform/run_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/platform/fd.h"

extern char** environ;

namespace platform {
namespace {

// Both ends are close-on-exec so the child gets them only through the dup2 copies; when pipe
// fails, false is returned and both Fds are left as they were.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe(p) != 0) return false;
  ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(p[1], F_SETFD, FD_CLOEXEC);
  read_end.reset(p[0]);
  write_end.reset(p[1]);
  return true;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  bool ok;
  // ok records whether init succeeded, so the destructor destroys only an initialized object.
  SpawnActions() : ok(posix_spawn_file_actions_init(&actions) == 0) {}
  ~SpawnActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// Reads both pipes to their end at once, so a child that fills one of them cannot block.
bool drain(Fd& out, Fd& err, std::string& out_text) {
  std::array<char, 4096> buf{};
  while (out || err) {
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (std::size_t k = 0; k < 2; ++k) {
      Fd& f = k == 0 ? out : err;
      if (!f || fds[k].revents == 0) continue;
      const ssize_t n = ::read(f.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      // End of file: this end is reset, and the loop stops once both ends are.
      if (n == 0) {
        f.reset();
      } else if (k == 0) {
        out_text.append(buf.data(), static_cast<std::size_t>(n));
      }
    }
  }
  return true;
}

}  // namespace

std::optional<ChildResult> run_capture(const std::string& program,
                                       const std::vector<std::string>& args) {
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return std::nullopt;
  SpawnActions sa;
  if (!sa.ok) return std::nullopt;
  if (posix_spawn_file_actions_addopen(&sa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&sa.actions, out_w.get(), STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&sa.actions, err_w.get(), STDERR_FILENO) != 0) {
    return std::nullopt;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &sa.actions, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  // The parent's write ends must close before draining: while they stay open the read ends never
  // reach end of file and drain would wait forever.
  out_w.reset();
  err_w.reset();
  ChildResult result;
  const bool collected = drain(out_r, err_r, result.out);
  int status = 0;
  // The child is reaped before a failed drain is reported, so it is waited for either way.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!collected) return std::nullopt;
  result.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace platform
