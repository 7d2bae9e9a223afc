/*
 * Works out the Unix socket path the client connects to, and the bundle identifier that the
 * default path is built from. resolve_socket_path tries the --socket value, then a non-empty
 * ZORVEL_SOCKET, and only then builds HOME/Library/Application Support/<id>/zorvel.sock with
 * resolve_path. resolve_bundle_id supplies <id> from ZORVEL_BUNDLE_ID, then from the enclosing
 * bundle's Info.plist read by an external property-list tool, then from the built-in default. An
 * environment value counts only when it is valid UTF-8, and a failed bundle lookup just falls
 * through to the next source.
 */
#include "cli/src/main/socket_path.h"

#include <cstdlib>

#include "common/platform/absolute_path.h"
#include "common/platform/executable.h"
#include "common/platform/file_status.h"
#include "common/platform/run_capture.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"

namespace zorvel {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // A value that is not valid UTF-8 is treated exactly like an unset variable, so a HOME holding
  // such bytes ends in kHomeNotSet.
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_nonempty(const char* name) {
  std::optional<std::string> v = env_text(name);
  // Set but empty also counts as absent, so ZORVEL_SOCKET="" falls through to the default path.
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Examples: ("/h/", "Library") gives "/h/Library" with no doubled slash, ("/h", "/abs") gives
// "/abs", ("", "x") gives "x". Because the bundle id goes through here as a component, an id of
// "a/b" adds two folders and "/abs" replaces the HOME prefix.
std::string resolve_path(std::string_view path, std::string_view component) {
  if (component.starts_with('/')) return std::string(component);
  std::string out(path);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += component;
  return out;
}

namespace {

// The parent folder, as a path's parent is usually understood: "/a/b" -> "/a", "/a" -> "/",
// "/" -> none.
std::optional<std::string> parent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.ends_with('/')) p.pop_back();
  if (p == "/" || p.empty()) return std::nullopt;
  const std::size_t slash = p.rfind('/');
  // A bare name such as "zorvel" has the empty path as its parent.
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return std::string("/");
  return p.substr(0, slash);
}

std::optional<std::string> executable_path() {
  std::string path;
  // Any non-zero status from the platform call means no path.
  if (platform::current_executable_path(path) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> bundle_id_from_plist(const BundleLookup& lookup) {
  const std::optional<std::string> exe = lookup.executable ? lookup.executable : executable_path();
  if (!exe) return std::nullopt;
  // If canonical_path yields nothing, the loop below does not run and the lookup gives up.
  std::optional<std::string> dir = platform::canonical_path(*exe);
  // The executable's name and the two folders above it: A/Contents/X/Y/zorvel -> A/Contents.
  for (int i = 0; i < 3 && dir; ++i) dir = parent(*dir);
  if (!dir) return std::nullopt;
  const std::string plist = resolve_path(*dir, "Info.plist");
  // Checked first, so no child process is started for an executable outside a bundle.
  if (!platform::path_exists(plist)) return std::nullopt;
  const std::optional<platform::ChildResult> child = platform::run_capture(
      lookup.plist_tool,
      {lookup.plist_tool, "-extract", "CFBundleIdentifier", "raw", "-o", "-", plist});
  // A tool that could not start, that exits non-zero, or that prints non-UTF-8 only means "not
  // found", never an error.
  if (!child || !child->exited_zero || !text::is_valid_utf8(child->out)) return std::nullopt;
  // Trimming drops the tool's trailing line feed, so output made only of white space counts as
  // empty.
  const std::string_view id = text::trim(child->out);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

}  // namespace

std::string resolve_bundle_id(const BundleLookup& lookup) {
  if (std::optional<std::string> id = env_nonempty("ZORVEL_BUNDLE_ID")) return *id;
  if (std::optional<std::string> id = bundle_id_from_plist(lookup)) return *id;
  return std::string(kDefaultBundleId);
}

common::Result<std::string> resolve_socket_path(const std::optional<std::string>& socket,
                                                const BundleLookup& lookup) {
  if (socket) return *socket;
  // Either of these two sources wins without HOME ever being read.
  if (std::optional<std::string> env = env_nonempty("ZORVEL_SOCKET")) return *env;
  const std::optional<std::string> home = env_text("HOME");
  if (!home) return common::Failure(std::string(kHomeNotSet));
  std::string path = resolve_path(*home, "Library/Application Support");
  // The bundle id, and with it the plist tool, is consulted only on this default path.
  path = resolve_path(path, resolve_bundle_id(lookup));
  return resolve_path(path, "zorvel.sock");
}

}  // namespace zorvel
