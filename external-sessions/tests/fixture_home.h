// Test helpers: a temporary HOME holding provider folders and session files, line builders for
// the three transcript dialects, and a runner for the built helper program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"

extern char** environ;

namespace sessions::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class FixtureHome {
 public:
  FixtureHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~FixtureHome() {
    // Restore permissions that tests took away, so everything can be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  FixtureHome(const FixtureHome&) = delete;
  FixtureHome& operator=(const FixtureHome&) = delete;

  const std::string& path() const { return path_; }
  std::string at(std::string_view relative) const { return path_ + "/" + std::string(relative); }

  // Writes `content` to HOME/relative, creating the folders above it; returns the full path.
  std::string write(std::string_view relative, std::string_view content) const {
    std::string full = at(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return full;
  }
  // Each line followed by a line feed.
  std::string write_lines(std::string_view relative, const std::vector<std::string>& lines) const {
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    return write(relative, content);
  }
  std::string mkdir(std::string_view relative) const {
    std::string full = at(relative);
    std::filesystem::create_directories(full);
    return full;
  }
  // A symbolic link at HOME/relative pointing to `target` (taken as is).
  std::string symlink(std::string_view target, std::string_view relative) const {
    std::string full = at(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::filesystem::create_symlink(std::string(target), full);
    return full;
  }
  // Sets the modification time (seconds since the epoch) of HOME/relative.
  void set_mtime(std::string_view relative, long long seconds) const {
    timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, at(relative).c_str(), times, 0);
  }

  // Session files in the provider folders; `name` is relative to the provider folder.
  std::string codex(std::string_view name, const std::vector<std::string>& lines) const {
    return write_lines(".codex/sessions/" + std::string(name), lines);
  }
  std::string claude(std::string_view name, const std::vector<std::string>& lines) const {
    return write_lines(".claude/projects/" + std::string(name), lines);
  }
  std::string kiro_metadata(std::string_view name, std::string_view json) const {
    return write(".kiro/sessions/cli/" + std::string(name), json);
  }
  std::string kiro_transcript(std::string_view name, const std::vector<std::string>& lines) const {
    return write_lines(".kiro/sessions/cli/" + std::string(name), lines);
  }

 private:
  std::string path_;
};

// JSON text of a string.
inline std::string json_text(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// Codex rollout lines.
inline std::string codex_meta_line(std::string_view id, std::string_view cwd,
                                   std::string_view timestamp) {
  return R"({"timestamp":)" + json_text(timestamp) + R"(,"type":"session_meta","payload":{"id":)" +
         json_text(id) + R"(,"cwd":)" + json_text(cwd) + R"(,"originator":"codex_cli_rs"}})";
}
inline std::string codex_message_line(std::string_view role, std::string_view text,
                                      std::string_view timestamp) {
  return R"({"timestamp":)" + json_text(timestamp) +
         R"(,"type":"response_item","payload":{"type":"message","role":)" + json_text(role) +
         R"(,"content":[{"type":"input_text","text":)" + json_text(text) + "}]}}";
}
inline std::string codex_tool_line(std::string_view output, std::string_view timestamp) {
  return R"({"timestamp":)" + json_text(timestamp) +
         R"(,"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"c1","content":)" +
         json_text(output) + "}}";
}

// Claude Code project lines.
struct ClaudeLine {
  std::string type = "user";
  std::string role = "user";
  std::string text;
  std::string session_id = "s-1";
  std::string cwd = "/work/app";
  std::string timestamp = "2026-03-01T10:00:00.000Z";
  std::optional<std::string> parent_uuid = std::nullopt;
  std::string uuid = "u-1";
};
inline std::string claude_line(const ClaudeLine& l) {
  std::string out = R"({"type":)" + json_text(l.type) + R"(,"sessionId":)" +
                    json_text(l.session_id) + R"(,"cwd":)" + json_text(l.cwd) + R"(,"timestamp":)" +
                    json_text(l.timestamp) + R"(,"uuid":)" + json_text(l.uuid) +
                    R"(,"parentUuid":)" +
                    (l.parent_uuid ? json_text(*l.parent_uuid) : std::string("null"));
  out += R"(,"message":{"role":)" + json_text(l.role) + R"(,"content":)" + json_text(l.text) + "}}";
  return out;
}
inline std::string claude_tool_use_line(std::string_view session_id) {
  return R"({"type":"assistant","sessionId":)" + json_text(session_id) +
         R"(,"message":{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},{"type":"text","text":"Listing files"}]}})";
}
inline std::string claude_tool_result_line(std::string_view session_id, std::string_view text) {
  return R"({"type":"tool_result","sessionId":)" + json_text(session_id) +
         R"(,"message":{"role":"tool_result","content":[{"type":"tool_result","content":)" +
         json_text(text) + "}]}}";
}
inline std::string claude_ai_title_line(std::string_view session_id, std::string_view title) {
  return R"({"type":"ai-title","sessionId":)" + json_text(session_id) + R"(,"text":)" +
         json_text(title) + "}";
}
inline std::string claude_queue_line(std::string_view text) {
  return R"({"type":"queue-operation","operation":"enqueue","content":)" + json_text(text) + "}";
}

// Kiro CLI files.
inline std::string kiro_metadata_json(std::string_view session_id, std::string_view title,
                                      std::string_view cwd, std::string_view created,
                                      std::string_view updated) {
  return R"({"session_id":)" + json_text(session_id) + R"(,"title":)" + json_text(title) +
         R"(,"cwd":)" + json_text(cwd) + R"(,"created_at":)" + json_text(created) +
         R"(,"updated_at":)" + json_text(updated) + "}";
}
// Metadata of at least `bytes` bytes: the fields, then a long list of the text `item`.
inline std::string kiro_large_metadata_json(std::string_view title, std::size_t bytes,
                                            std::string_view item = "some earlier message") {
  std::string json = kiro_metadata_json("id-" + std::string(title), title, "/w", "A", "B");
  json.pop_back();
  json += R"(,"history":[)";
  const std::string entry = json_text(item) + ",";
  while (json.size() < bytes) json += entry;
  json += "0]}";
  return json;
}
inline std::string kiro_line(std::string_view kind, std::string_view text) {
  return R"({"kind":)" + json_text(kind) + R"(,"data":{"content":)" + json_text(text) + "}}";
}

// The outcome of one run of a program.
struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::optional<std::string> home = std::nullopt;         // HOME, unset when absent
  bool close_stdout = false;                              // start with standard output closed
  std::optional<std::string> stdout_path = std::nullopt;  // standard output to this file instead
};

namespace detail {
// Everything in the file open as `fd`, from its start.
inline std::string read_all(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}
}  // namespace detail

// The argument and environment vectors that start `program` with `args` and the environment of
// the test, HOME set as given (unset when absent); built before a fork, used after it.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& home)
      : argv_storage_{program} {
    argv_storage_.insert(argv_storage_.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("HOME=")) env_storage_.emplace_back(*e);
    }
    if (home) env_storage_.push_back("HOME=" + *home);
    for (std::string& a : argv_storage_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : env_storage_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_storage_;
  std::vector<std::string> env_storage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs `program` with `args` and the environment of the test, HOME set as given.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
  const ExecVectors exec(program, args, options.home);

  // Both outputs go to temporary files: no pipe can fill up while the child runs.
  std::FILE* out_file = std::tmpfile();
  std::FILE* err_file = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (options.stdout_path) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path->c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(out_file), 1);
  }
  posix_spawn_file_actions_adddup2(&actions, fileno(err_file), 2);
  pid_t pid = -1;
  RunResult result;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, exec.argv(), exec.envp()) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = detail::read_all(fileno(out_file));
  result.err = detail::read_all(fileno(err_file));
  std::fclose(out_file);
  std::fclose(err_file);
  return result;
}

}  // namespace sessions::testing

#ifdef ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER
namespace sessions::testing {
// Runs the built helper with HOME set to `home` (unset when absent).
inline RunResult run_helper(const std::vector<std::string>& args,
                            std::optional<std::string> home = std::nullopt,
                            RunOptions options = {}) {
  options.home = std::move(home);
  return run_program(ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER, args, options);
}
}  // namespace sessions::testing
#endif
