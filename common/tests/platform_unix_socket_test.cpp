// The client's connection to a Unix-domain socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/platform/fd.h"
#include "common/platform/unix_socket.h"
#include "common/tests/forked_child.h"

namespace {

// A listening socket in a fresh folder with a short path (socket addresses hold about a hundred
// bytes, and the system's temporary folder may be named at length).
class Listener {
 public:
  Listener() {
    char folder[] = "/tmp/zsock.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    folder_ = folder;
    path_ = folder_ + "/s";
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_.get(), 4) != 0) {
      ADD_FAILURE() << "bind/listen: " << std::strerror(errno);
    }
  }
  ~Listener() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }
  // The server's end of the next connection (made already: connect does not wait for it).
  platform::Fd accept() { return platform::Fd(::accept(fd_.get(), nullptr, nullptr)); }

 private:
  std::string folder_;
  std::string path_;
  platform::Fd fd_;
};

std::string receive_all(platform::UnixSocket& socket) {
  std::string got;
  char buf[3];  // smaller than what was sent: the rest waits for the next receive
  for (;;) {
    std::size_t n = 0;
    if (socket.receive(buf, sizeof buf, n) != 0 || n == 0) return got;
    got.append(buf, n);
  }
}

TEST(PlatformUnixSocket, ConnectFailuresTellWhy) {
  Listener listener;
  std::ofstream(listener.folder() + "/file") << "x";
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {listener.folder() + "/missing", ENOENT},
      {listener.folder() + "/file", ECONNREFUSED},
      {listener.folder() + "/" + std::string(200, 'x'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    platform::UnixSocket socket;
    EXPECT_EQ(socket.connect(c.path), c.error) << c.path;
  }
}

TEST(PlatformUnixSocket, SendsAllAndReceivesToTheEnd) {
  Listener listener;
  platform::UnixSocket socket;
  ASSERT_EQ(socket.connect(listener.path()), 0);
  platform::Fd server = listener.accept();
  ASSERT_TRUE(server);
  // More than the socket holds, so it goes in several sends while the server reads. The server
  // gives up after a while of silence instead of waiting for ever.
  const timeval patience{20, 0};
  ::setsockopt(server.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const std::string request(300000, 'r');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < request.size()) {
      const ssize_t n = ::read(server.get(), buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(socket.send_all(request), 0);
  reader.join();
  EXPECT_EQ(got, request);

  ASSERT_EQ(::write(server.get(), "answer\nrest", 11), 11);
  server.reset();
  EXPECT_EQ(receive_all(socket), "answer\nrest");
}

TEST(PlatformUnixSocket, APeerThatHasGoneIsAnErrorNotASignal) {
  Listener listener;
  platform::UnixSocket socket;
  ASSERT_EQ(socket.connect(listener.path()), 0);
  listener.accept().reset();
  // In a child where SIGPIPE ends the process, as it would in a program that kept the default.
  const int status = testing_support::in_child([&] {
    ::signal(SIGPIPE, SIG_DFL);
    int error = 0;
    for (int i = 0; i < 100 && error == 0; ++i) error = socket.send_all("line\n");
    return error == EPIPE ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "-1: ended by a signal";
}

TEST(PlatformUnixSocket, AReceiveWaitsNoLongerThanItsTimeout) {
  Listener listener;
  platform::UnixSocket socket;
  ASSERT_EQ(socket.connect(listener.path()), 0);
  const platform::Fd server = listener.accept();
  socket.set_receive_timeout(std::chrono::seconds(1));
  const int status = testing_support::in_child([&] {
    char c;
    std::size_t n = 0;
    const int error = socket.receive(&c, 1, n);
    return error == EAGAIN || error == EWOULDBLOCK ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "-1: still waiting after the guard time";
}

}  // namespace
