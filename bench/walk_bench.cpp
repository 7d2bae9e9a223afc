// The directory walk on its own.
//   walk_bench --walk [--threads N] [--no-ignore] [--list] ROOT...
//                                   one walk; prints the entry count, or with --list each path
//   walk_bench [benchmark flags]                            micro benchmarks of ignore matching
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "path-search/src/lib/matcher_text.h"
#include "path-search/src/lib/walk/gitignore.h"
#include "path-search/src/lib/walk/walker.h"

namespace {

class CountingInjector : public pathsearch::Injector {
 public:
  void push(const pathsearch::EntryBatch& batch) override {
    count.fetch_add(batch.size(), std::memory_order_relaxed);
    if (list) {
      std::lock_guard lock(mutex);
      for (const auto& e : batch.entries()) {
        const std::string_view path = batch.path(e);
        std::printf("%.*s\n", static_cast<int>(path.size()), path.data());
      }
    }
  }
  bool list = false;
  std::mutex mutex;
  std::atomic<std::size_t> count{0};
};

int walk_once(int argc, char** argv) {
  pathsearch::WalkSettings settings;
  auto injector = std::make_shared<CountingInjector>();
  const unsigned hw = std::thread::hardware_concurrency();
  settings.options.threads = hw == 0 ? 1 : std::min(hw, 12u);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      settings.options.threads = static_cast<std::size_t>(std::stoul(argv[++i]));
    } else if (std::strcmp(argv[i], "--list") == 0) {
      injector->list = true;
    } else if (std::strcmp(argv[i], "--no-ignore") == 0) {
      settings.options.respect_ignore = false;
    } else {
      settings.roots.push_back(argv[i]);
    }
  }
  pathsearch::walker_worker(settings, nullptr, injector, [] {});
  if (!injector->list) std::printf("%zu\n", injector->count.load());
  return 0;
}

// A .gitignore of the size found in large projects: names, extensions and globs mixed.
std::string large_gitignore() {
  std::string out;
  for (int i = 0; i < 100; ++i) out += "name" + std::to_string(i) + "\n";
  for (int i = 0; i < 100; ++i) out += "*.ext" + std::to_string(i) + "\n";
  for (int i = 0; i < 100; ++i) out += "dir" + std::to_string(i) + "/**/*.tmp\n";
  out += "!name7\n";
  return out;
}

void BM_IgnoreMatchLargeFile(benchmark::State& state) {
  const pathsearch::IgnoreFile file(large_gitignore());
  const std::vector<std::string> paths = {"src/main.cpp",   "build/name42",   "lib/x.ext17",
                                          "dir9/a/b/c.tmp", "docs/readme.md", "name7"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.match(paths[i++ % paths.size()], false));
  }
}
BENCHMARK(BM_IgnoreMatchLargeFile);

void BM_MatcherTextAscii(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pathsearch::matcher_text("src/lib/walk/gitignore_matcher.cpp"));
  }
}
BENCHMARK(BM_MatcherTextAscii);

// The units of paths that are not plain ASCII, built as the walk builds them (into a buffer kept
// from path to path): one accented name in an ASCII path, names stored precomposed, the same
// names stored decomposed, and CJK names.
void BM_MatcherUnitsNonAscii(benchmark::State& state) {
  static const char* const kPaths[] = {
      "src/lib/walk/r\xC3\xA9sum\xC3\xA9/gitignore_matcher.cpp",
      "Documents/Caf\xC3\xA9 cr\xC3\xA8me/\xC3\xA9t\xC3\xA9.txt",
      "Documents/Cafe\xCC\x81 cre\xCC\x80me/e\xCC\x81te\xCC\x81.txt",
      "\xE6\x96\x87\xE6\xA1\xA3/\xE9\xA1\xB9\xE7\x9B\xAE/\xE8\xAE\xA1\xE5\x88\x92.md",
  };
  const std::string_view path = kPaths[state.range(0)];
  std::u32string units;
  for (auto _ : state) {
    units.clear();
    pathsearch::append_matcher_units(path, units);
    benchmark::DoNotOptimize(units.data());
  }
}
BENCHMARK(BM_MatcherUnitsNonAscii)->DenseRange(0, 3);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--walk") == 0) return walk_once(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
