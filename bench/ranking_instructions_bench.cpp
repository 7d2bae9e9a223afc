// Instruction counts of ranking query updates, for callgrind: the instructions of each update
// are steady from run to run where times on a shared machine are not.
//
// Stores the paths of the file PATHS (one per line, at most LIMIT of them), ranks the empty
// pattern, then hands the matcher each QUERY in turn as a new pattern (no append hint: every
// item is tested) and waits until its ranking has been collected. Under callgrind each update is
// dumped on its own, named after its query:
//
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=OUT.%p \
//     ranking_instructions_bench PATHS LIMIT QUERY...
//   bench/ranking_instructions.sh does that for the queries of bench/ranking.sh.
#include <valgrind/callgrind.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "path-search/src/lib/match/matcher.h"
#include "path-search/tests/item_texts.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PATHS LIMIT QUERY...\n", argv[0]);
    return 2;
  }
  std::mutex mu;
  std::condition_variable cv;
  int notices = 0;
  pathsearch::match::Matcher matcher(8, 50, [&] {
    std::lock_guard lock(mu);
    ++notices;
    cv.notify_all();
  });
  const std::size_t limit = std::strtoul(argv[2], nullptr, 10);
  std::ifstream in(argv[1]);
  std::size_t stored = 0;
  for (std::string line; stored < limit && std::getline(in, line); ++stored) {
    pathsearch::match::push_ascii(*matcher.store(), line, std::string_view(line).substr(1));
  }
  auto settle = [&] {
    for (;;) {
      int seen;
      {
        std::lock_guard lock(mu);
        seen = notices;
      }
      if (!matcher.tick(std::chrono::milliseconds(10)).running) return;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return notices > seen; });
    }
  };
  settle();
  for (int i = 3; i < argc; ++i) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    matcher.update_pattern(argv[i], false);
    settle();
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(argv[i]);
    std::printf("%s\t%llu matches\n", argv[i],
                static_cast<unsigned long long>(matcher.ranking().matched));
  }
  return 0;
}
