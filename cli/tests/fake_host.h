// Test stand-ins for the host application and the shell: a Unix-socket server that records the
// request line and answers with canned bytes, and a runner for the built zorvel program. Their
// temporary folders live in /tmp with short names, as socket paths must stay under 104 bytes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/testing/child.h"
#include "common/testing/temp_tree.h"

namespace zorvel_test {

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
    path_ = dir_.path("host.sock");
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

  testing_support::TempTree dir_{"zt.", "/tmp"};
  std::string path_;
  std::string answer_;
  Mode mode_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::optional<std::string> request_;
  std::thread thread_;
};

// Runs the built zorvel program with `args` (not including argv[0]), standard input on
// /dev/null and `env` as its whole environment, and collects its output and exit status.
inline testing_support::Outcome run_zorvel(
    const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
    testing_support::Output output = testing_support::Output::Pipe) {
  testing_support::Launch launch;
  launch.program = ZORVEL_BIN_ZORVEL;
  launch.args = args;
  launch.env = std::move(env);
  launch.input = testing_support::Input::Null;
  launch.output = output;
  return testing_support::run(launch);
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
