// Ranking speed and memory of the fuzzy matcher over about 1,000,000 real-looking paths.
//
// The paths come from the file named by RANKING_PATHS (one per line; bench/ranking.sh writes it
// and runs fzf on the same file), or else from walking /usr, repeated under prefixes until there
// are 1,000,000. Each query benchmark hands the matcher a new pattern (no append hint, so every
// item is scored) and waits until its ranking run has been collected, as a query update in a
// session does. The typed-ahead benchmark types a query one character at a time with the append
// hint. Counters: items, matches of the query, the session's resident bytes per path byte, and
// the CPU time of the whole process per query update (process_cpu_ms). bench/ranking_pairs.py
// runs the query benchmarks side by side with fzf.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "path-search/src/lib/match/matcher.h"
#include "path-search/tests/item_texts.h"

namespace {

using pathsearch::match::Matcher;
using std::chrono::milliseconds;

constexpr std::size_t kTarget = 1000000;

std::vector<std::string> load_paths() {
  std::vector<std::string> paths;
  if (const char* file = std::getenv("RANKING_PATHS")) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    return paths;
  }
  std::vector<std::string> base;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(
           "/usr", fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    base.push_back(it->path().string());
  }
  for (int copy = 0; paths.size() < kTarget && !base.empty(); ++copy) {
    for (const std::string& p : base) {
      if (paths.size() == kTarget) break;
      paths.push_back("/copy" + std::to_string(copy) + p);
    }
  }
  return paths;
}

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

struct Session {
  std::mutex mu;
  std::condition_variable cv;
  int notices = 0;
  Matcher matcher;
  std::size_t path_bytes = 0;
  double bytes_per_path_byte = 0;

  Session()
      : matcher(std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 12), 50,
                [this] {
                  std::lock_guard lock(mu);
                  ++notices;
                  cv.notify_all();
                }) {
    const std::vector<std::string> paths = load_paths();
    const long before = resident_bytes();
    for (const std::string& p : paths) {
      // Store each path with itself as its matcher text, as a session with root "/" would.
      pathsearch::match::push_ascii(*matcher.store(), p, std::string_view(p).substr(1));
      path_bytes += p.size();
    }
    settle();  // the empty pattern: every item matches
    bytes_per_path_byte =
        static_cast<double>(resident_bytes() - before) / static_cast<double>(path_bytes);
  }

  void settle() {
    for (;;) {
      int seen;
      {
        std::lock_guard lock(mu);
        seen = notices;
      }
      if (!matcher.tick(milliseconds(10)).running) return;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return notices > seen; });
    }
  }
};

Session& session() {
  static Session s;
  return s;
}

// CPU time of the whole process (every worker), in seconds.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_Query(benchmark::State& state, const char* query) {
  Session& s = session();
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    s.matcher.update_pattern(query, false);
    s.settle();
  }
  // The benchmark's own CPU time is the main thread's; the ranking runs on the workers.
  state.counters["process_cpu_ms"] =
      (process_cpu_seconds() - cpu_before) * 1000 / static_cast<double>(state.iterations());
  state.SetLabel(query);
  state.counters["items"] = static_cast<double>(s.matcher.store()->count());
  state.counters["matches"] = static_cast<double>(s.matcher.ranking().matched);
  state.counters["mem/path"] = s.bytes_per_path_byte;
}

void BM_TypedAhead(benchmark::State& state, const char* query) {
  Session& s = session();
  const std::string q = query;
  for (auto _ : state) {
    s.matcher.update_pattern("", false);
    s.settle();
    for (std::size_t n = 1; n <= q.size(); ++n) {
      s.matcher.update_pattern(q.substr(0, n), true);
      s.settle();
    }
  }
  state.counters["keystrokes"] = static_cast<double>(q.size());
  state.counters["matches"] = static_cast<double>(s.matcher.ranking().matched);
}

BENCHMARK_CAPTURE(BM_Query, s, "s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, share, "share")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, share_doc, "share/doc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, libcrypto, "libcrypto")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, pyc, "pyc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, include_stdio, "incstdio")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, two_atoms, "python3 init")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, no_match, "zqxjzqxj")->Unit(benchmark::kMillisecond);
// The keystrokes a person types on a large repository: word prefixes, which match most paths,
// and queries of several words.
BENCHMARK_CAPTURE(BM_Query, gtk, "gtk")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, include_linux, "include/linux")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, include_linux_sched, "include/linux/sched")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, python3_util, "python3 util")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, python3_dist_packages_init, "python3 dist-packages __init__.py")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypedAhead, share_doc, "share/doc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypedAhead, src_main_rs, "src/main.rs")->Unit(benchmark::kMillisecond);

// Every prefix of a typed word, each as a query update of its own (BM_Query/typed:PREFIX).
const bool typed_prefixes = [] {
  static const std::string word = "src/main.rs";
  static std::vector<std::string> prefixes;
  prefixes.reserve(word.size());
  for (std::size_t n = 2; n <= word.size(); ++n) prefixes.push_back(word.substr(0, n));
  for (const std::string& p : prefixes) {
    benchmark::RegisterBenchmark(("BM_Query/typed:" + p).c_str(), BM_Query, p.c_str())
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
