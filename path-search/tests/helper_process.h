// Runs the built path-search helper as the host application does: requests written to its
// standard input, notification lines read from its standard output, its report read from stderr.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/testing/child.h"
#include "common/testing/temp_tree.h"
#include "common/tests/fault_support.h"

namespace pathsearch_helper::testing {

// A user id that no process runs as, held by this object alone among the tests that ask for one
// while it lives: each claims its id by binding an abstract socket named after it, which the
// kernel lets go of when the socket closes, also when the test process dies.
class OwnUserId {
 public:
  OwnUserId() {
    const std::set<uid_t> busy = ids_in_use();
    for (uid_t i = 0; i < kRange; ++i) {
      const uid_t id = kFirst + (static_cast<uid_t>(::getpid()) + i) % kRange;
      if (busy.count(id) != 0) continue;
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = "zorvel-test-user-" + std::to_string(id);
      std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        fd_ = fd;
        id_ = id;
        return;
      }
      ::close(fd);
    }
  }
  ~OwnUserId() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnUserId(const OwnUserId&) = delete;
  OwnUserId& operator=(const OwnUserId&) = delete;

  bool claimed() const { return fd_ >= 0; }
  uid_t id() const { return id_; }

 private:
  static constexpr uid_t kFirst = 50000;
  static constexpr uid_t kRange = 10000;

  // The real user ids of the processes running now.
  static std::set<uid_t> ids_in_use() {
    std::set<uid_t> ids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return ids;
    while (const dirent* e = ::readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::ifstream status(std::string("/proc/") + e->d_name + "/status");
      for (std::string key; status >> key;) {
        if (key == "Uid:") {
          uid_t id = 0;
          if (status >> id) ids.insert(id);
          break;
        }
        std::getline(status, key);
      }
    }
    ::closedir(proc);
    return ids;
  }

  int fd_ = -1;
  uid_t id_ = 0;
};

class HelperProcess {
 public:
  struct Options {
    std::string cwd;             // empty: the test's own
    bool stdin_closed = false;   // start with descriptor 0 closed
    std::string stdin_file;      // not empty: standard input is this file, read to its end
    bool stdout_unread = false;  // standard output is a pipe whose reader has gone
    int cpus = 0;                // run on the first this many of the test's CPUs (0: on all)
    int stdout_pipe_size = 0;    // > 0: the capacity of the output pipe, in bytes
    // > 0: the helper's limit of processes (its threads count against it). The limit does not
    // bind root, so a test run as root starts the helper as a user of its own, whose processes
    // count from zero: from a copy of the helper that this user can reach, wherever the build
    // lies (not_started() says why when it cannot).
    long max_processes = 0;
    // > 0: the helper starts with only its standard descriptors open and its limit of
    // descriptors set so that exactly this many more are free.
    int free_descriptors = 0;
    // > 0: the helper's limit of address space, in bytes. Its threads' stacks are then 8 MiB
    // each (the usual default), so that the limit binds the same way wherever the test runs.
    std::uint64_t address_space = 0;
  };

  explicit HelperProcess(const Options& options) { start(options); }
  HelperProcess() : HelperProcess(Options{}) {}
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
  }

  // Empty once the helper was started; otherwise why it could not be started as the options ask
  // (a test then skips, saying why).
  const std::string& not_started() const { return not_started_; }

  // Writes raw bytes to the helper's standard input.
  void send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && in_ >= 0) {
      ssize_t n = ::write(in_, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the helper has gone; its exit status tells the test why
      at += static_cast<std::size_t>(n);
    }
  }
  void close_stdin() { close_fd(in_); }

  // The next whole line of standard output (without its line feed), or nothing once the output
  // has ended. Waits as long as the helper keeps its output open.
  std::optional<std::string> next_line() {
    for (;;) {
      std::size_t lf = out_buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = out_buffer_.substr(0, lf);
        out_buffer_.erase(0, lf + 1);
        return line;
      }
      if (!read_some(out_, out_buffer_)) {
        if (out_buffer_.empty()) return std::nullopt;
        std::string rest = std::move(out_buffer_);
        out_buffer_.clear();
        return rest;  // a last line without a line feed (a fault the caller will see)
      }
    }
  }

  // Closes standard input if still open, reads standard output and error to their end and returns
  // the exit status (-1 when the helper died by a signal).
  int finish() {
    close_stdin();
    while (next_line()) {
    }
    while (read_some(err_, stderr_text_)) {
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_status_;
  }

  // Bytes written to the helper's standard input that it has not read yet.
  std::size_t unread_input() const { return pipe_bytes(in_); }

  // Bytes of standard output written by the helper and not read yet.
  std::size_t unread_output() const { return pipe_bytes(out_) + out_buffer_.size(); }

  // Closes standard input and waits for the helper's exit without reading its output. A helper
  // that has not ended after `guard_seconds` is killed (status -1), so a hang fails the test
  // instead of stalling it. finish() then reads what the helper left and returns the same status.
  int exit_without_reading(int guard_seconds) {
    close_stdin();
    for (int waited = 0; waited < guard_seconds * 100; ++waited) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status_;
      }
      ::usleep(10 * 1000);
    }
    return -1;
  }

  // Lines read by next_line() are gone; the rest of standard output after finish() is dropped.
  const std::string& stderr_text() const { return stderr_text_; }

  // The helper's process id: the child this object forked, whose exec may still be under way.
  // -1 once the helper has been waited for.
  pid_t pid() const { return pid_; }

  // Whether one of the helper's threads is blocked writing to its standard output (the output pipe
  // is full): its system call, as the kernel shows it, is a write to descriptor 1.
  bool blocked_writing_output() const {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (d == nullptr) return false;
    bool blocked = false;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream call(tasks + "/" + e->d_name + "/syscall");
      long number = -1;
      std::string fd;
      if (call >> number >> fd && number == SYS_write && fd == "0x1") blocked = true;
    }
    ::closedir(d);
    return blocked;
  }

  // Whether the helper waits for what only the test can give: its main thread is blocked reading
  // input that has not been sent, and none of its threads can run (each sleeps until something
  // wakes it). What was asked of it before is then done, or will not be done.
  bool idle() const {
    if (unread_input() != 0) return false;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task/";
    std::ifstream call(tasks + std::to_string(pid_) + "/syscall");
    long number = -1;
    std::string fd;
    if (!(call >> number >> fd) || number != SYS_read || fd != "0x0") return false;
    DIR* d = ::opendir(tasks.c_str());
    if (d == nullptr) return false;
    bool asleep = true;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream stat(tasks + e->d_name + "/stat");
      std::string fields;
      std::getline(stat, fields);
      // The state follows the thread's name, which is in parentheses and may hold anything.
      const std::size_t name_end = fields.rfind(')');
      if (name_end == std::string::npos || name_end + 2 >= fields.size()) continue;  // gone
      if (fields[name_end + 2] != 'S') asleep = false;
    }
    ::closedir(d);
    return asleep;
  }

  // The number of the helper's threads now (0 when it cannot be read).
  std::size_t thread_count() const {
    return static_cast<std::size_t>(fault_testing::status_number(pid_, "Threads:").value_or(0));
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Bytes waiting in the pipe that `fd` is an end of (either end tells).
  static std::size_t pipe_bytes(int fd) {
    int n = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0) return 0;
    return static_cast<std::size_t>(n);
  }

  static bool read_some(int fd, std::string& into) {
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      into.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }

  // Becomes `user` (with no supplementary groups); false when that fails.
  static bool become(uid_t user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
  }

  // Whether `user` may run the program at `path`, asked in a child process that becomes it.
  static bool may_run(uid_t user, const std::string& path) {
    const pid_t probe = ::fork();
    if (probe == 0) ::_exit(become(user) && ::access(path.c_str(), X_OK) == 0 ? 0 : 1);
    int status = 1;
    return probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  // The program to run as `user`: a copy of the helper in a folder of its own that every user may
  // enter, since the build tree may lie below folders that only their owner can enter.
  std::optional<std::string> copy_for(uid_t user) {
    copy_folder_.emplace("h6-helper-program-", "/tmp");
    const std::string copy = copy_folder_->path("zorvelqovas-path-search-helper");
    std::error_code ec;
    std::filesystem::copy_file(ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER, copy, ec);
    if (ec || ::chmod(copy_folder_->root().c_str(), 0755) != 0 ||
        ::chmod(copy.c_str(), 0755) != 0) {
      return std::nullopt;
    }
    if (!may_run(user, copy)) return std::nullopt;
    return copy;
  }

  void start(const Options& options) {
    std::string program = ZORVEL_BIN_ZORVELQOVAS_PATH_SEARCH_HELPER;
    const bool other_user = options.max_processes > 0 && ::geteuid() == 0;
    if (other_user) {
      user_.emplace();
      if (!user_->claimed()) {
        not_started_ = "no user id free for the helper to run as";
        return;
      }
      std::optional<std::string> copy = copy_for(user_->id());
      if (!copy) {
        not_started_ = "user " + std::to_string(user_->id()) +
                       " cannot run a copy of the helper placed in /tmp (a noexec mount?)";
        return;
      }
      program = std::move(*copy);
    }
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    if (options.stdout_pipe_size > 0) ::fcntl(out[0], F_SETPIPE_SZ, options.stdout_pipe_size);
    // Writes to a helper that has already stopped must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);  // the helper must set up its own handling
      if (options.max_processes > 0) {
        if (other_user && !become(user_->id())) ::_exit(126);
        const rlimit limit{static_cast<rlim_t>(options.max_processes),
                           static_cast<rlim_t>(options.max_processes)};
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(126);
      }
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      if (options.stdin_closed) ::close(0);
      if (!options.stdin_file.empty()) {
        const int file = ::open(options.stdin_file.c_str(), O_RDONLY);
        if (file < 0 || ::dup2(file, 0) != 0) ::_exit(126);
        ::close(file);
      }
      if (options.free_descriptors > 0) {
        ::close_range(3, ~0U, 0);
        const rlim_t n = static_cast<rlim_t>(3 + options.free_descriptors);
        const rlimit limit{n, n};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
      }
      if (options.address_space > 0) {
        rlimit stack{};
        if (::getrlimit(RLIMIT_STACK, &stack) != 0) ::_exit(126);
        stack.rlim_cur = std::min<rlim_t>(rlim_t{8} << 20, stack.rlim_max);
        const rlimit space{options.address_space, options.address_space};
        if (::setrlimit(RLIMIT_STACK, &stack) != 0 || ::setrlimit(RLIMIT_AS, &space) != 0) {
          ::_exit(126);
        }
      }
      if (options.cpus > 0)
        (void)testing_support::keep_first_cpus(static_cast<std::size_t>(options.cpus));
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (options.stdout_unread) close_fd(out_);
  }

  std::optional<OwnUserId> user_;  // when the helper runs as a user of its own
  std::optional<testing_support::TempTree> copy_folder_;
  std::string not_started_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_buffer_;
  std::string stderr_text_;
};

}  // namespace pathsearch_helper::testing
