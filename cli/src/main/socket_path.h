// Where the host application listens: the socket path and the bundle identifier it is built from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result/result.h"

namespace zorvel {

// The host application's own bundle identifier, used when no other can be found.
inline constexpr std::string_view kDefaultBundleId = "com.zorvelqovas.app";

inline constexpr std::string_view kHomeNotSet = "HOME not set; cannot resolve default socket path";

// Where the bundle identifier is looked up. The program uses the defaults; tests hand in a fake
// property-list tool and a pretend executable path.
struct BundleLookup {
  std::string plist_tool = "/usr/bin/plutil";
  std::optional<std::string> executable;  // absent: the running executable
};

// `--socket`, else ZORVEL_SOCKET, else HOME/Library/Application Support/<bundle id>/zorvel.sock.
// Fails only with kHomeNotSet.
common::Result<std::string> resolve_socket_path(const std::optional<std::string>& socket,
                                                const BundleLookup& lookup = {});

// ZORVEL_BUNDLE_ID, else the CFBundleIdentifier of the enclosing bundle's Info.plist, else
// kDefaultBundleId. Never fails and never prints.
std::string resolve_bundle_id(const BundleLookup& lookup = {});

// Resolves a component against a path, as the file system would: a component starting with "/"
// replaces the path; otherwise one "/" goes between them unless the path is empty or already ends
// with one. (platform::join_path never lets a part replace the path.)
std::string resolve_path(std::string_view path, std::string_view component);

// The environment variable's text when it is set and valid UTF-8 (maybe empty).
std::optional<std::string> env_text(const char* name);
// The same, and not empty.
std::optional<std::string> env_nonempty(const char* name);

}  // namespace zorvel
