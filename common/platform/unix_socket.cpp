/*
 * Wraps one stream socket descriptor: connect creates it and connects to a filesystem path, the
 * timeouts are socket options on it, and send_all and receive loop over send and recv, retrying
 * interrupted calls and returning errno values instead of throwing.
 */
#include "common/platform/unix_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

// Where send has no flag to keep SIGPIPE away, the socket itself is set not to raise it.
#if !defined(MSG_NOSIGNAL)
#define MSG_NOSIGNAL 0
#endif

namespace platform {
namespace {

void set_timeout(int fd, int option, std::chrono::seconds t) {
  timeval tv{};
  // Only whole seconds are set; tv_usec stays 0.
  tv.tv_sec = static_cast<time_t>(t.count());
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);  // a failure is ignored
}

}  // namespace

int UnixSocket::connect(const std::string& path) {
  sockaddr_un addr{};
  // The path must leave one byte of sun_path for the terminating zero; addr is zero-filled, so the
  // copy below stays terminated.
  if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
  fd_.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (!fd_) return errno;
#if defined(SO_NOSIGPIPE)
  const int one = 1;
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return errno;
  }
  return 0;
}

void UnixSocket::set_receive_timeout(std::chrono::seconds timeout) {
  set_timeout(fd_.get(), SO_RCVTIMEO, timeout);
}

void UnixSocket::set_send_timeout(std::chrono::seconds timeout) {
  set_timeout(fd_.get(), SO_SNDTIMEO, timeout);
}

int UnixSocket::send_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A short send drops only what went out, and the rest goes on the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int UnixSocket::receive(char* buffer, std::size_t size, std::size_t& received) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    received = static_cast<std::size_t>(n);
    return 0;
  }
}

}  // namespace platform
