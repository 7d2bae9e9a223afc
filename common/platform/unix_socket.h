// A client's stream connection to a Unix-domain socket. Sending never raises SIGPIPE: a peer that
// has gone shows as EPIPE, whatever the process does with the signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/platform/fd.h"

namespace platform {

class UnixSocket {
 public:
  // Connects to the socket at `path`: 0, or the errno of the step that failed (ENAMETOOLONG when
  // the path does not fit a socket address).
  int connect(const std::string& path);

  // How long one receive or one send may wait before it fails with EAGAIN; a failure to set it is
  // ignored.
  void set_receive_timeout(std::chrono::seconds timeout);
  void set_send_timeout(std::chrono::seconds timeout);

  // Sends all of `data`: 0, or the errno of the send that failed. Interrupted sends are retried.
  int send_all(std::string_view data);

  // Receives at most `size` bytes into `buffer`, and sets `received` to their number (0: the
  // stream has ended): 0, or the errno of the failure. Interrupted receives are retried.
  int receive(char* buffer, std::size_t size, std::size_t& received);

 private:
  Fd fd_;
};

}  // namespace platform
