#include "common/testing/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

extern char** environ;

namespace testing_support {

namespace {

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard descriptors (which the test process
// may have closed): only the copies made on 0, 1 and 2 reach the program, also when other threads
// start programs at the same time.
bool make_pipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int& end : ends) {
    if (end > 2) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
    ::close(end);
    end = moved;
  }
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  for (int& end : ends) close_fd(end);
  return false;
}

// `program` itself when it holds a "/"; otherwise the first executable of that name in the
// folders of PATH (the name unchanged when there is none: starting it then fails).
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = ::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    std::string candidate = std::string(folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// One step of the child's descriptor set-up.
struct ChildAction {
  enum class Op { Close, Dup, Open };
  Op op;
  int fd;              // the descriptor the step makes or closes
  int from = -1;       // Dup: the descriptor copied to `fd`
  const char* path{};  // Open: the file opened as `fd`
  int flags = 0;       // Open: its flags
};

int spawn(pid_t& pid, const std::string& program, char* const* argv, char* const* envp,
          const std::vector<ChildAction>& actions, const std::string& cwd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (const ChildAction& a : actions) {
    switch (a.op) {
      case ChildAction::Op::Close:
        posix_spawn_file_actions_addclose(&fa, a.fd);
        break;
      case ChildAction::Op::Dup:
        posix_spawn_file_actions_adddup2(&fa, a.from, a.fd);
        break;
      case ChildAction::Op::Open:
        posix_spawn_file_actions_addopen(&fa, a.fd, a.path, a.flags, 0);
        break;
    }
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  const int spawned = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  return spawned;
}

// The same as spawn(), with the address-space limit set in the child, which posix_spawn cannot
// do. The child only makes system calls that are safe after fork in a process with threads.
int fork_limited(pid_t& pid, const std::string& program, char* const* argv, char* const* envp,
                 const std::vector<ChildAction>& actions, const std::string& cwd, std::size_t limit,
                 std::size_t cpus) {
  pid = ::fork();
  if (pid < 0) return errno;
  if (pid > 0) return 0;
  for (const ChildAction& a : actions) {
    switch (a.op) {
      case ChildAction::Op::Close:
        ::close(a.fd);
        break;
      case ChildAction::Op::Dup:
        if (::dup2(a.from, a.fd) < 0) ::_exit(126);
        break;
      case ChildAction::Op::Open: {
        const int opened = ::open(a.path, a.flags);
        if (opened < 0 || (opened != a.fd && ::dup2(opened, a.fd) < 0)) ::_exit(126);
        if (opened != a.fd) ::close(opened);
        break;
      }
    }
  }
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  const rlimit as{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
  if (cpus > 0 && !keep_first_cpus(cpus)) ::_exit(126);
  ::execve(program.c_str(), argv, envp);
  ::_exit(127);
}

// Reads what `fd` holds now into `into`; closes it at its end.
void read_available(int& fd, std::string& into) {
  if (fd < 0) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) close_fd(fd);
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

bool keep_first_cpus(std::size_t count) {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return false;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  std::size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &kept);
    ++taken;
  }
  return ::sched_setaffinity(0, sizeof kept, &kept) == 0;
}

Outcome run(const Launch& launch) {
  Outcome outcome;
  ::signal(SIGPIPE, SIG_IGN);  // the program may stop reading its input early
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (!make_pipe(err)) return outcome;
  if (launch.input == Input::Text && !make_pipe(in)) {
    for (int* fd : {&err[0], &err[1]}) close_fd(*fd);
    return outcome;
  }
  if ((launch.output == Output::Pipe || launch.output == Output::GoneReader) && !make_pipe(out)) {
    for (int* fd : {&in[0], &in[1], &err[0], &err[1]}) close_fd(*fd);
    return outcome;
  }
  if (launch.output == Output::GoneReader) close_fd(out[0]);

  // What the child does to its descriptors before the program starts, in this order.
  std::vector<ChildAction> actions;
  using Op = ChildAction::Op;
  switch (launch.input) {
    case Input::Text:
      actions.push_back({Op::Dup, 0, in[0]});
      break;
    case Input::Null:
      actions.push_back({Op::Open, 0, -1, "/dev/null", O_RDONLY});
      break;
    case Input::Closed:
      actions.push_back({Op::Close, 0});
      break;
  }
  switch (launch.output) {
    case Output::Closed:
      actions.push_back({Op::Close, 1});
      break;
    case Output::DevFull:
      actions.push_back({Op::Open, 1, -1, "/dev/full", O_WRONLY});
      break;
    case Output::Pipe:
    case Output::GoneReader:
      actions.push_back({Op::Dup, 1, out[1]});
      break;
  }
  actions.push_back({Op::Dup, 2, err[1]});

  const std::string program = resolve(launch.program);
  std::vector<std::string> argv_s{launch.program};
  argv_s.insert(argv_s.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  std::vector<char*> envp;
  if (launch.env) {
    for (const auto& [k, v] : *launch.env) env_s.push_back(k + "=" + v);
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  char* const* child_env = launch.env ? envp.data() : environ;
  const int spawned = launch.address_space_limit > 0
                          ? fork_limited(pid, program, argv.data(), child_env, actions, launch.cwd,
                                         launch.address_space_limit, launch.cpus)
                          : spawn(pid, program, argv.data(), child_env, actions, launch.cwd);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (spawned != 0) {
    for (int* fd : {&in[1], &out[0], &err[0]}) close_fd(*fd);
    return outcome;
  }

  // One loop feeds the input and drains both outputs, so neither side can block the other.
  std::size_t fed = 0;
  for (int fd : {in[1], out[0], err[0]}) {
    if (fd >= 0) set_nonblocking(fd);
  }
  if (in[1] >= 0 && launch.input_text.empty()) close_fd(in[1]);
  // The deadline counts the polls that waited their 20 ms in vain: a program that hangs moves no
  // byte, while one that takes or gives a long text keeps the pipes busy and is not a hang.
  const int guard_ms = launch.guard_seconds * 1000;
  int waited_ms = 0;
  int status = 0;
  for (;;) {
    pollfd fds[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(fds, 3, 20) == 0) waited_ms += 20;
    if (in[1] >= 0 && fds[0].revents != 0) {
      const ssize_t n =
          ::write(in[1], launch.input_text.data() + fed, launch.input_text.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == launch.input_text.size()) {
        close_fd(in[1]);
      }
    }
    read_available(out[0], outcome.out);
    read_available(err[0], outcome.err);
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited_ms > guard_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      outcome.killed = true;
      break;
    }
  }
  // Whatever is left in the pipes once the program has gone.
  read_available(out[0], outcome.out);
  read_available(err[0], outcome.err);
  for (int* fd : {&in[1], &out[0], &err[0]}) close_fd(*fd);
  if (!outcome.killed && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace testing_support
