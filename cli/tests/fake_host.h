// Test stand-ins for the host application and the shell: a Unix-socket server that records the
// request line and answers with canned bytes, and a runner for the built zorvel program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvel_test {

// A temporary folder, removed with everything in it at the end of the scope. Kept short, as
// socket paths must stay under 104 bytes.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zt.XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A host application on a Unix socket for exactly one connection: it reads the request up to
// its first line feed (or the end of the stream), records it, then acts as `mode` says.
class FakeHost {
 public:
  enum class Mode {
    Answer,  // writes the canned bytes, then closes
    Close,   // closes without writing
    Silent,  // keeps the connection open, writing nothing, until the host is destroyed
  };

  explicit FakeHost(std::string answer, Mode mode = Mode::Answer)
      : answer_(std::move(answer)), mode_(mode) {
    path_ = dir_.path() + "/host.sock";
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::pipe(stop_) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeHost() { finish(); }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The request as received (nothing when no client connected). Ends the host: call it after
  // the client has finished.
  std::optional<std::string> request() {
    finish();
    return request_;
  }

 private:
  void finish() {
    if (thread_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = ::write(stop_[1], &byte, 1);
      thread_.join();
    }
    for (int* fd : {&listen_fd_, &stop_[0], &stop_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // Waits until `fd` is readable; false when the host is being stopped first.
  bool wait_readable(int fd) {
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop_[0], POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) < 0) {
    }
    return fds[0].revents != 0;
  }

  void serve() {
    if (!wait_readable(listen_fd_)) return;
    const int conn = ::accept(listen_fd_, nullptr, nullptr);
    if (conn < 0) return;
    std::string got;
    std::array<char, 4096> buf{};
    while (got.find('\n') == std::string::npos && wait_readable(conn)) {
      const ssize_t n = ::read(conn, buf.data(), buf.size());
      if (n <= 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    request_ = got;
    if (mode_ == Mode::Answer) {
      std::string_view rest = answer_;
      while (!rest.empty()) {
        const ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    } else if (mode_ == Mode::Silent) {
      wait_readable(stop_[0]);
    }
    ::close(conn);
  }

  TempDir dir_;
  std::string path_;
  std::string answer_;
  Mode mode_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::optional<std::string> request_;
  std::thread thread_;
};

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::map<std::string, std::string> env;  // the whole environment of the child
  bool close_stdout = false;               // start the child with descriptor 1 closed
};

// Runs `program` with `args` (not including argv[0]), stdin on /dev/null, and collects its
// output and exit status.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
  RunResult result;
  int out[2], err[2];
  if (::pipe(out) != 0) return result;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(&fa, 1);
  } else {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : options.env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned == 0) {
    std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    std::array<char, 4096> buf{};
    int open_fds = 2;
    while (open_fds > 0) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        const ssize_t n = ::read(fds[k].fd, buf.data(), buf.size());
        if (n <= 0) {
          fds[k].fd = -1;
          --open_fds;
          continue;
        }
        (k == 0 ? result.out : result.err).append(buf.data(), static_cast<std::size_t>(n));
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

inline constexpr std::string_view kIdKey = R"("id":")";
inline constexpr std::size_t kIdLength = 36;

// The request line with its request id replaced by "ID", so lines can be compared whole.
inline std::string without_id(const std::string& line) {
  const std::size_t at = line.find(kIdKey);
  if (at == std::string::npos || at + kIdKey.size() + kIdLength > line.size()) return line;
  std::string out = line;
  out.replace(at + kIdKey.size(), kIdLength, "ID");
  return out;
}

// True when `line` holds a request id written as a version-4 UUID: lowercase hex digits in groups
// of 8-4-4-4-12, "4" starting the third group and one of "89ab" the fourth.
inline bool has_v4_id(const std::string& line) {
  const std::size_t at = line.find(kIdKey);
  if (at == std::string::npos) return false;
  const std::string_view id = std::string_view(line).substr(at + kIdKey.size());
  if (id.size() < kIdLength + 1 || id[kIdLength] != '"') return false;
  for (std::size_t i = 0; i < kIdLength; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

}  // namespace zorvel_test
