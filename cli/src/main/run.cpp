/*
 * Runs one parsed command: it resolves the socket path, turns the command into a request, sends it
 * and prints the result. The result is printed as compact JSON with --json and in human form
 * otherwise. Each failure comes back as a message for the caller to report.
 */
#include "cli/src/main/run.h"

#include "cli/src/main/exchange.h"
#include "cli/src/main/output.h"
#include "cli/src/main/render.h"
#include "common/json/writer.h"
#include "common/platform/os_error.h"

namespace zorvel {

// One compact JSON value per line, ending in a newline.
std::string json_output(const json::Value& result) {
  return json::to_compact(result) + "\n";
}

common::Result<void> run(Cli cli, const BundleLookup& lookup) {
  // The socket is resolved first, so a bad socket fails before the environment is read or a
  // request is built.
  const common::Result<std::string> socket = resolve_socket_path(cli.socket, lookup);
  if (!socket) return common::Failure(socket.error());
  const ChannelClientEnv env = ChannelClientEnv::from_env();
  // The request's method may be text held by the command (browser raw), so `cli` lives on.
  const Request request = command_to_request(cli.command);
  const common::Result<json::Value> result =
      send_request(socket.value(), env, request.method, request.params);
  if (!result) return common::Failure(result.error());
  // Both paths return 0 or an errno, so a failed write is reported the same way either way.
  const int write_error = cli.json ? write_stdout(json_output(result.value()))
                                   : print_human(request.method, result.value());
  if (write_error != 0) {
    return common::Failure("could not write the output: " +
                           platform::os_error_message(write_error));
  }
  return {};
}

}  // namespace zorvel
