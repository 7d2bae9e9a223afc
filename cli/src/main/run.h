// One run of zorvel: from the parsed command line to the printed result.
#pragma once

#include <optional>
#include <string>

#include "cli/src/main/command.h"
#include "cli/src/main/socket_path.h"
#include "common/result/result.h"

namespace zorvel {

// Resolves the socket path, reads the caller context, sends the command's request and prints the
// result (compact JSON with --json, the human rendering otherwise). Nothing is printed unless the
// exchange succeeded. Fails with the message of what failed; a failed write of the result is one
// ("could not write the output: " and the system's error).
common::Result<void> run(Cli cli, const BundleLookup& lookup = {});

// The --json output: the result in compact form and one line feed.
std::string json_output(const json::Value& result);

}  // namespace zorvel
