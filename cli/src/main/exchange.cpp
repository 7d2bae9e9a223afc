/*
 * Sends one request to the host over a Unix socket and turns its single-line JSON reply into
 * either a result value or a message for the user. send_request fixes the order: connect, set
 * timeouts, make a random id, write the compact envelope followed by a line feed, read up to the
 * first line feed, check that the reply is valid UTF-8, and only then parse it in read_response.
 * The envelope carries the channel client's environment next to id, method and params. Each step's
 * failure is returned as text prefixed with that step, and quote_payload makes an unparsable reply
 * printable by escaping control and invisible characters.
 */
#include "cli/src/main/exchange.h"

#include <sys/random.h>  // getentropy, which not every platform declares in <unistd.h>
#include <unistd.h>
#include <utf8proc.h>

#include <array>
#include <cerrno>

#include "cli/src/main/socket_path.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/platform/os_error.h"
#include "common/platform/unix_socket.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"

namespace zorvel {

// Each member holds whatever env_nonempty returns for its variable; a member left empty is later
// sent as JSON null.
ChannelClientEnv ChannelClientEnv::from_env() {
  ChannelClientEnv env;
  env.context = env_nonempty("ZORVEL_CONTEXT");
  env.qovaspace = env_nonempty("ZORVEL_QOVASPACE");
  env.project_path = env_nonempty("ZORVEL_PROJECT_PATH");
  return env;
}

namespace {

// The connection to the host, with each failure described for the user.
class Socket {
 public:
  // One connection attempt; the error description when it fails.
  common::Result<void> connect(const std::string& path) {
    // A null byte inside the path would cut it short wherever it is treated as a C string, so such
    // paths are refused before the length check.
    if (path.find('\0') != std::string::npos) {
      return common::Failure("paths must not contain interior null bytes");
    }
    // The comparison is >=, so a path of exactly kSocketPathLimit bytes is already refused.
    if (path.size() >= kSocketPathLimit)
      return common::Failure("path must be shorter than SUN_LEN");
    return described(socket_.connect(path));
  }

  void set_timeouts(std::chrono::seconds read, std::chrono::seconds write) {
    socket_.set_receive_timeout(read);
    socket_.set_send_timeout(write);
  }

  // The error description when the write fails.
  common::Result<void> write_all(std::string_view data) {
    return described(socket_.send_all(data));
  }

  // Bytes up to and including the first line feed, or to the end of the stream.
  common::Result<std::string> read_line() {
    std::string line;
    std::array<char, kResponseBufferSize> buf;
    for (;;) {
      std::size_t n = 0;
      // A nonzero return is an error code; otherwise n is the number of bytes received.
      if (const int error = socket_.receive(buf.data(), buf.size(), n)) {
        return common::Failure(platform::os_error_message(error));
      }
      // At end of stream, whatever has been gathered is returned, possibly empty or without a line
      // feed; read_response reports an empty line as a closed connection.
      if (n == 0) return line;
      const std::string_view got(buf.data(), n);
      const std::size_t lf = got.find('\n');
      if (lf != std::string_view::npos) {
        // What follows the first line feed is discarded unread.
        line.append(got.substr(0, lf + 1));
        return line;
      }
      line.append(got);
    }
  }

 private:
  // Turns the socket layer's integer codes into results: 0 is success, and any other code becomes
  // its operating-system message.
  static common::Result<void> described(int error) {
    if (error == 0) return {};
    return common::Failure(platform::os_error_message(error));
  }

  platform::UnixSocket socket_;
};

json::Value env_object(const ChannelClientEnv& env) {
  const auto text_or_null = [](const std::optional<std::string>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
  };
  // With only context set, this gives {"context":…,"project_path":null,"qovaspace":null}.
  return json::Object{{"context", text_or_null(env.context)},
                      {"project_path", text_or_null(env.project_path)},
                      {"qovaspace", text_or_null(env.qovaspace)}};
}

std::string_view member_text(const json::Value* v, std::string_view key,
                             std::string_view fallback) {
  // A null object, a missing member or a member that is not a string all yield the fallback.
  const json::Value* m = v == nullptr ? nullptr : v->find(key);
  return m != nullptr && m->is_string() ? std::string_view(m->as_string()) : fallback;
}

void append_hex_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  out += "\\u{" + digits + "}";
}

// Characters that are not printable: controls, format characters, surrogates, private use,
// unassigned code points, and separators other than the space.
bool is_unprintable(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return c != U' ';
    default:
      return false;
  }
}

bool is_grapheme_extender(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTEND;
}

}  // namespace

std::optional<std::string> make_request_id() {
  // 16 random bytes become 32 hex digits plus four hyphens, 36 characters in all.
  std::array<unsigned char, 16> b{};
  // On failure the caller reads errno for its message.
  if (::getentropy(b.data(), b.size()) != 0) return std::nullopt;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // A hyphen goes before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 0xF];
  }
  return id;
}

std::string request_line(const ChannelClientEnv& env, std::string_view id, std::string_view method,
                         const json::Value& params) {
  const json::Value envelope = json::Object{{"_env", env_object(env)},
                                            {"id", json::Value(id)},
                                            {"method", json::Value(method)},
                                            {"params", params}};
  return json::to_compact(envelope);
}

// For example, the bytes a, tab, b, line feed come out as "a\tb\n", with the surrounding quotes
// included.
std::string quote_payload(std::string_view line) {
  std::string out = "\"";
  for (std::size_t i = 0; i < line.size();) {
    const text::Decoded d = text::decode(line, i);
    const char32_t c = d.code_point;
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_unprintable(c) || is_grapheme_extender(c)) {
          append_hex_escape(out, c);
        } else {
          // Printable characters are copied as their original bytes, d.length of them, not
          // re-encoded.
          out.append(line.substr(i, d.length));
        }
    }
    i += d.length;
  }
  out += '"';
  return out;
}

common::Result<json::Value> read_response(std::string_view line) {
  if (line.empty()) return common::Failure("server closed connection without response");
  json::ReadOptions options;
  options.max_depth = kResponseMaxDepth;
  // trim_end drops the trailing line feed before parsing. The error message quotes the untrimmed
  // line, so that line feed shows up as \n.
  json::ParseResult parsed = json::parse(text::trim_end(line), options);
  if (!parsed.ok()) {
    return common::Failure("server returned invalid JSON: " + parsed.error().message() +
                           "; payload was: " + quote_payload(line));
  }
  json::Value& response = parsed.value();
  const json::Value* ok = response.find("ok");
  // Only a literal true counts as success; "ok":1, "ok":"true" or a missing ok all go down the
  // error path.
  if (ok != nullptr && ok->is_bool() && ok->as_bool()) {
    // Moved out rather than copied: a large result is never held twice.
    auto result = response.as_object().find("result");
    // A success reply with no result gives JSON null as the value.
    if (result == response.as_object().end()) return json::Value(nullptr);
    return std::move(result->second);
  }
  const json::Value* error = response.find("error");
  // An error that is missing or not an object falls back to both defaults, which produces
  // "unknown: (no message)".
  if (error != nullptr && !error->is_object()) error = nullptr;
  std::string message(member_text(error, "code", "unknown"));
  message += ": ";
  message += member_text(error, "message", "(no message)");
  return common::Failure(std::move(message));
}

common::Result<json::Value> send_request(const std::string& socket_path,
                                         const ChannelClientEnv& env, std::string_view method,
                                         const json::Value& params) {
  Socket socket;
  if (common::Result<void> connected = socket.connect(socket_path); !connected) {
    return common::Failure("could not connect to " + text::to_utf8_lossy(socket_path) + ": " +
                           connected.error() + " (is Zorvel running and Agent CLI enabled?)");
  }
  // These timeouts bound how long a silent host can stall each write and read.
  socket.set_timeouts(kReadTimeout, kWriteTimeout);
  const std::optional<std::string> id = make_request_id();
  if (!id) {
    return common::Failure("could not make a request id: " + platform::os_error_message(errno));
  }
  const std::string line = request_line(env, *id, method, params) + "\n";
  if (common::Result<void> written = socket.write_all(line); !written) {
    return common::Failure("write error: " + written.error());
  }
  const common::Result<std::string> response = socket.read_line();
  if (!response) return common::Failure("read error: " + response.error());
  // Invalid UTF-8 is rejected before parsing, so such replies get a read error rather than a parse
  // error that quotes the payload.
  if (!text::is_valid_utf8(response.value())) {
    return common::Failure("read error: " + std::string(platform::kInvalidUtf8Message));
  }
  return read_response(response.value());
}

}  // namespace zorvel
