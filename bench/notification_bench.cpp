// The path-search helper's notification lines: the text of one "sessionUpdated" line with a full
// page of matches (the helper's limit of 50, each with its match indices) and of one
// "sessionCompleted" line, written through the helper's standard-output writer into /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/platform/fd.h"
#include "path-search/src/main/reporter.h"

namespace {

using pathsearch::FileMatch;
using pathsearch::MatchType;
using pathsearch_helper::Notification;

// Real-looking matches: nested source paths, one in eight a directory, a few with characters
// that need escaping, each with the indices of a short query.
std::vector<FileMatch> page_of_matches() {
  std::vector<FileMatch> files;
  for (std::uint32_t i = 0; i < 50; ++i) {
    std::string path = "src/components/module_" + std::to_string(i) + "/widgets/renderer";
    path += i % 7 == 0 ? "\t\"quoted\".cpp" : "_view.cpp";
    files.push_back(FileMatch{1000 - i * 3, std::move(path),
                              i % 8 == 0 ? MatchType::Directory : MatchType::File,
                              "/home/user/projects/workspace",
                              std::vector<std::uint32_t>{4, 15, 22, 23, 31, 40, 41, 52}});
  }
  return files;
}

class DevNull {
 public:
  DevNull() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)), writer_(fd_.get()) {}
  pathsearch_helper::StdoutWriter& writer() { return writer_; }

 private:
  platform::Fd fd_;
  pathsearch_helper::StdoutWriter writer_;
};

void run(benchmark::State& state, const Notification& notification) {
  DevNull out;
  pathsearch_helper::StdoutWriter& writer = out.writer();
  const std::atomic<bool> wanted{false};
  if (!writer.lock_unless(wanted)) return;
  const pathsearch_helper::StdoutWriter::Held held(writer);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pathsearch_helper::write_notification_json(writer, notification));
  }
}

void BM_SessionUpdatedLine(benchmark::State& state) {
  run(state,
      pathsearch_helper::SessionUpdatedNotification{"session-42", "rend view", page_of_matches()});
}
BENCHMARK(BM_SessionUpdatedLine);

void BM_SessionCompletedLine(benchmark::State& state) {
  run(state, pathsearch_helper::SessionCompletedNotification{"session-42", "rend view"});
}
BENCHMARK(BM_SessionCompletedLine);

}  // namespace

BENCHMARK_MAIN();
