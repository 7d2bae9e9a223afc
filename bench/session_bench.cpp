// One search session driven as the host application drives it, for the whole-process benchmarks:
//   session_bench HELPER ROOT [QUERY]
// starts HELPER with pipes on its standard input and output, sends "start" for ROOT (and the
// QUERY's "update" right after it, when given), reads the output in large blocks until the
// "sessionCompleted" of that query (of any query without QUERY), closes the helper's input and
// waits for it to end. Exit status 0 when the completion came and the helper ended with 0.
//
// A shell read loop costs the measured side a shell start and one system call per output byte;
// this driver costs what a native host costs: one spawn and a read per block.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/json/writer.h"

extern char** environ;

namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string request(std::string_view method, std::string_view member, std::string_view value) {
  std::string line = R"({"method":)";
  json::write_string(line, method);
  line += R"(,"params":{"sessionId":"bench",)";
  json::write_string(line, member);
  line += member == "roots" ? ":[" : ":";
  json::write_string(line, value);
  line += member == "roots" ? "]}}\n" : "}}\n";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: session_bench HELPER ROOT [QUERY]\n");
    return 2;
  }
  int to_helper[2], from_helper[2];
  if (pipe(to_helper) != 0 || pipe(from_helper) != 0) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_helper[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_helper[1], 1);
  for (int fd : {to_helper[0], to_helper[1], from_helper[0], from_helper[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  char* child_argv[] = {argv[1], nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[1], &actions, nullptr, child_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_helper[0]);
  close(from_helper[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "session_bench: cannot start %s\n", argv[1]);
    return 2;
  }

  std::string requests = request("start", "roots", argv[2]);
  if (argc == 4) requests += request("update", "query", argv[3]);
  bool ok = write_all(to_helper[1], requests);

  // The completion line of the query, as the helper writes it.
  std::string done;
  if (argc == 4) {
    done = R"({"method":"sessionCompleted","params":{"sessionId":"bench","query":)";
    json::write_string(done, argv[3]);
    done += "}}";
  }
  bool completed = false;
  std::string pending;
  char block[1 << 16];
  while (ok && !completed) {
    const ssize_t n = read(from_helper[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(block, static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
      const std::string_view line(pending.data() + begin, end - begin);
      if (done.empty() ? line.find(R"("method":"sessionCompleted")") != std::string_view::npos
                       : line == done) {
        completed = true;
        break;
      }
    }
    pending.erase(0, begin);
  }
  close(to_helper[1]);
  close(from_helper[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!completed) std::fprintf(stderr, "session_bench: no completion\n");
  return completed && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
