// The CLI's side of the socket protocol: the caller context, one request line out, one response
// line back.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result/result.h"

namespace zorvel {

inline constexpr std::chrono::seconds kReadTimeout{30};
inline constexpr std::chrono::seconds kWriteTimeout{5};
inline constexpr std::size_t kResponseBufferSize = 8192;
// The socket address holds at most 103 path bytes and a terminating NUL.
inline constexpr std::size_t kSocketPathLimit = 104;
// The response reader accepts 127 levels of nesting and rejects the 128th.
inline constexpr std::size_t kResponseMaxDepth = 127;

// The caller context, forwarded with every request as "_env".
struct ChannelClientEnv {
  std::optional<std::string> context;       // ZORVEL_CONTEXT
  std::optional<std::string> qovaspace;     // ZORVEL_QOVASPACE
  std::optional<std::string> project_path;  // ZORVEL_PROJECT_PATH

  // Each field only when its variable is set, valid UTF-8 and not empty.
  static ChannelClientEnv from_env();
};

// The outcome of one exchange: the result, or one message for "zorvel: <message>".
// The host's result, or the message of what failed.
common::Result<json::Value> send_request(const std::string& socket_path,
                                         const ChannelClientEnv& env, std::string_view method,
                                         const json::Value& params);

// A version-4 UUID from the system's secure random source; nothing when that source fails.
std::optional<std::string> make_request_id();

// The request line without its line feed: {"_env":…,"id":…,"method":…,"params":…}.
std::string request_line(const ChannelClientEnv& env, std::string_view id, std::string_view method,
                         const json::Value& params);

// The response line checked: "ok" true gives "result" (null when absent); anything else gives
// "{code}: {message}" or the invalid-JSON message.
common::Result<json::Value> read_response(std::string_view line);

// A line quoted for the invalid-JSON message: in double quotes, with \\ \" \t \r \n \0 escaped,
// and control, unprintable and combining characters written as \u{hex}.
std::string quote_payload(std::string_view line);

}  // namespace zorvel
