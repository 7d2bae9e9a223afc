// Support for the fault tests of the three programs: a runner that starts a built program with
// its standard descriptors closed, on /dev/full or on a pipe whose reader has gone, or under an
// address-space limit (and whether this build can run one there); folder chains
// deeper than the path length limit (made and removed through descriptors); resident memory and
// thread count of a process; narrowing the calling thread to a few CPUs; and JSON texts nested far
// deeper than any reader accepts.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fault_testing {

enum class Input {
  Text,    // a pipe that carries `input`, then ends
  Closed,  // descriptor 0 not open at all
};

enum class Output {
  Pipe,        // a pipe read to its end by the runner
  Closed,      // descriptor 1 not open at all
  DevFull,     // "/dev/full": every write fails with "No space left on device"
  GoneReader,  // a pipe whose read end was closed before the program started
};

struct Launch {
  std::string program;
  std::vector<std::string> args;                          // without the program itself
  std::optional<std::map<std::string, std::string>> env;  // nothing: the test's own
  Input input = Input::Text;
  std::string input_text;
  Output output = Output::Pipe;
  std::string cwd;
  int guard_seconds = 60;  // a program still running after this is killed (a hang, not a timing)
  // > 0: the program's address-space limit in bytes (RLIMIT_AS), set in the child before the
  // program starts.
  std::size_t address_space_limit = 0;
  // > 0: the program runs on the first this many of the test's CPUs (with an address-space
  // limit only).
  std::size_t cpus = 0;
};

inline bool keep_first_cpus(std::size_t count);

struct Outcome {
  int status = -1;      // exit status, -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  bool killed = false;  // still running after the guard time
  std::string out;
  std::string err;
};

namespace detail {

inline void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One step of the child's descriptor set-up.
struct ChildAction {
  enum class Op { Close, Dup, OpenDevFull };
  Op op;
  int fd;         // the descriptor the step makes or closes
  int from = -1;  // Dup: the descriptor copied to `fd`
};

inline int spawn(pid_t& pid, const std::string& program, char* const* argv, char* const* envp,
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
      case ChildAction::Op::OpenDevFull:
        posix_spawn_file_actions_addopen(&fa, a.fd, "/dev/full", O_WRONLY, 0);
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
inline int fork_limited(pid_t& pid, const std::string& program, char* const* argv,
                        char* const* envp, const std::vector<ChildAction>& actions,
                        const std::string& cwd, std::size_t limit, std::size_t cpus) {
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
      case ChildAction::Op::OpenDevFull: {
        const int opened = ::open("/dev/full", O_WRONLY);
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

}  // namespace detail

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

// The test's own environment without the variables whose names start with `drop_prefix`
// (nothing dropped when it is empty), with `set` on top.
inline std::map<std::string, std::string> environment_with(
    const std::map<std::string, std::string>& set, const std::string& drop_prefix = "") {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (!drop_prefix.empty() && entry.starts_with(drop_prefix)) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : set) env[k] = v;
  return env;
}

// Starts the program as `launch` says, feeds its input, collects its output and waits for it.
inline Outcome run(const Launch& launch) {
  Outcome outcome;
  ::signal(SIGPIPE, SIG_IGN);  // the program may stop reading its input early
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe(err) != 0) return outcome;
  if (launch.input == Input::Text && ::pipe(in) != 0) return outcome;
  if ((launch.output == Output::Pipe || launch.output == Output::GoneReader) && ::pipe(out) != 0) {
    return outcome;
  }
  if (launch.output == Output::GoneReader) detail::close_fd(out[0]);

  // What the child does to its descriptors before the program starts, in this order.
  std::vector<detail::ChildAction> actions;
  using Op = detail::ChildAction::Op;
  if (launch.input == Input::Closed) {
    actions.push_back({Op::Close, 0});
  } else {
    actions.push_back({Op::Dup, 0, in[0]});
  }
  switch (launch.output) {
    case Output::Closed:
      actions.push_back({Op::Close, 1});
      break;
    case Output::DevFull:
      actions.push_back({Op::OpenDevFull, 1});
      break;
    case Output::Pipe:
    case Output::GoneReader:
      actions.push_back({Op::Dup, 1, out[1]});
      break;
  }
  actions.push_back({Op::Dup, 2, err[1]});
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
    if (fd > 2) actions.push_back({Op::Close, fd});
  }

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
  const int spawned =
      launch.address_space_limit > 0
          ? detail::fork_limited(pid, launch.program, argv.data(), child_env, actions, launch.cwd,
                                 launch.address_space_limit, launch.cpus)
          : detail::spawn(pid, launch.program, argv.data(), child_env, actions, launch.cwd);
  detail::close_fd(in[0]);
  detail::close_fd(out[1]);
  detail::close_fd(err[1]);
  if (spawned != 0) {
    for (int* fd : {&in[1], &out[0], &err[0]}) detail::close_fd(*fd);
    return outcome;
  }

  // One loop feeds the input and drains both outputs, so neither side can block the other.
  std::size_t fed = 0;
  for (int fd : {in[1], out[0], err[0]}) {
    if (fd >= 0) detail::set_nonblocking(fd);
  }
  if (in[1] >= 0 && launch.input_text.empty()) detail::close_fd(in[1]);
  // The guard counts the polls that waited their 20 ms in vain: a program that hangs moves no
  // byte, while one that takes or gives a long text keeps the pipes busy and is not a hang.
  const int guard_ms = launch.guard_seconds * 1000;
  int waited_ms = 0;
  int status = 0;
  bool exited = false;
  while (!exited) {
    pollfd fds[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(fds, 3, 20) == 0) waited_ms += 20;
    if (in[1] >= 0 && fds[0].revents != 0) {
      const ssize_t n =
          ::write(in[1], launch.input_text.data() + fed, launch.input_text.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == launch.input_text.size()) {
        detail::close_fd(in[1]);
      }
    }
    char buf[65536];
    for (auto [fd, into] : {std::pair<int*, std::string*>{&out[0], &outcome.out},
                            std::pair<int*, std::string*>{&err[0], &outcome.err}}) {
      if (*fd < 0) continue;
      const ssize_t n = ::read(*fd, buf, sizeof buf);
      if (n > 0) into->append(buf, static_cast<std::size_t>(n));
      if (n == 0) detail::close_fd(*fd);
    }
    if (out[0] < 0 && err[0] < 0) {
      detail::close_fd(in[1]);
      exited = ::waitpid(pid, &status, 0) == pid;
      break;
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (waited_ms > guard_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      outcome.killed = true;
      exited = true;
    }
  }
  // Whatever is left in the pipes once the program has gone.
  for (auto [fd, into] : {std::pair<int*, std::string*>{&out[0], &outcome.out},
                          std::pair<int*, std::string*>{&err[0], &outcome.err}}) {
    char buf[65536];
    for (ssize_t n; *fd >= 0 && (n = ::read(*fd, buf, sizeof buf)) > 0;) {
      into->append(buf, static_cast<std::size_t>(n));
    }
  }
  for (int* fd : {&in[1], &out[0], &err[0]}) detail::close_fd(*fd);
  if (!outcome.killed && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// A chain of `depth` folders named `name` below `base`, made one level at a time through
// descriptors, so it can go far past the path length limit. Removed at the end of the scope the
// same way. `leaf` (when not empty) is a file made in the deepest folder.
class DeepChain {
 public:
  DeepChain(const std::string& base, const std::string& name, int depth,
            const std::string& leaf = "")
      : base_(base), name_(name) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
      if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      ++made_;
    }
    if (fd >= 0 && !leaf.empty()) {
      const int file = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (file >= 0) ::close(file);
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepChain() { remove_below(base_, name_); }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  int depth() const { return made_; }

  // Removes the folder `name` under `base` with everything in it, level by level through
  // descriptors: down to the deepest folder, then up through "..", holding one descriptor at a
  // time (no recursion, no long paths, no descriptor per level).
  static void remove_below(const std::string& base, const std::string& name) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int levels = 0;
    for (;;) {
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (next < 0) break;
      ::close(fd);
      fd = next;
      ++levels;
    }
    if (fd < 0) return;
    if (levels > 0) empty_folder(fd);
    for (; levels > 0; --levels) {
      const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = parent;
      if (fd < 0) return;
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
  }

 private:
  // Removes the files and empty folders directly in the folder open as `fd`.
  static void empty_folder(int fd) {
    const int dup = ::dup(fd);
    DIR* dir = ::fdopendir(dup);
    if (dir == nullptr) {
      ::close(dup);
      return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    ::closedir(dir);
    for (const std::string& n : names) {
      if (::unlinkat(fd, n.c_str(), 0) != 0) ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
    }
  }

  std::string base_;
  std::string name_;
  int made_ = 0;
};

// A number field of /proc/<pid>/status ("VmRSS:" in KiB, "Threads:"); nothing when unknown.
inline std::optional<long> status_number(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long value = 0;
      if (status >> value) return value;
      return std::nullopt;
    }
    std::getline(status, key);
  }
  return std::nullopt;
}

// Narrows the calling thread's CPU affinity to the first `count` CPUs it may run on; programs it
// starts inherit the mask. False when the mask could not be read or set.
inline bool keep_first_cpus(std::size_t count) {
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

// `depth` levels of arrays around `inner`: "[[[...inner...]]]".
inline std::string nested_arrays(std::size_t depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace fault_testing
