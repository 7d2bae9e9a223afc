#include "cli/src/main/run.h"

#include "cli/src/main/exchange.h"
#include "cli/src/main/output.h"
#include "cli/src/main/render.h"
#include "common/json/writer.h"
#include "common/process/os_error.h"

namespace zorvel {

std::string json_output(const json::Value& result) {
  return json::to_compact(result) + "\n";
}

std::optional<std::string> run(Cli cli, const BundleLookup& lookup) {
  const SocketPath socket = resolve_socket_path(cli.socket, lookup);
  if (!socket.path) return socket.error;
  const ChannelClientEnv env = ChannelClientEnv::from_env();
  // The request's method may be text held by the command (browser raw), so `cli` lives on.
  const Request request = command_to_request(cli.command);
  const Exchange exchange = send_request(*socket.path, env, request.method, request.params);
  if (!exchange.result) return exchange.error;
  const int write_error = cli.json ? write_stdout(json_output(*exchange.result))
                                   : print_human(request.method, *exchange.result);
  if (write_error != 0) {
    return "could not write the output: " + process::os_error_message(write_error);
  }
  return std::nullopt;
}

}  // namespace zorvel
