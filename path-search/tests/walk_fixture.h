// Shared pieces of the walk tests: a recording injector, and git and fd as oracles for ignore
// rules and links.
#pragma once

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/testing/child.h"
#include "common/testing/environment.h"
#include "common/testing/temp_tree.h"
#include "path-search/src/lib/walk/walker.h"
#include "path-search/tests/item_texts.h"

namespace walk_test {

namespace fs = std::filesystem;

using testing_support::ScopedEnv;
using testing_support::TempTree;

struct Item {
  std::string path;
  pathsearch::MatcherText column0;
};

class RecordingInjector : public pathsearch::Injector {
 public:
  void push(const pathsearch::EntryBatch& batch) override {
    std::lock_guard lock(mutex_);
    for (const auto& e : batch.entries()) {
      items_.push_back(Item{std::string(batch.path(e)), pathsearch::column0(batch, e)});
    }
  }
  std::vector<Item> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
};

struct WalkResult {
  std::vector<Item> items;
  int completions = 0;
};

inline WalkResult walk(std::vector<std::string> roots, std::size_t threads = 4,
                       bool respect_ignore = true,
                       std::shared_ptr<const pathsearch::OverrideSet> overrides = nullptr,
                       std::shared_ptr<std::atomic<bool>> cancelled = nullptr) {
  auto injector = std::make_shared<RecordingInjector>();
  int completions = 0;
  pathsearch::WalkSettings settings;
  settings.roots = std::move(roots);
  settings.options.threads = threads;
  settings.options.respect_ignore = respect_ignore;
  settings.cancelled = std::move(cancelled);
  pathsearch::walker_worker(std::move(settings), std::move(overrides), injector,
                            [&] { ++completions; });
  return WalkResult{injector->items(), completions};
}

// The walked paths relative to `base` ("" for base itself), sorted.
inline std::vector<std::string> relative_paths(const std::vector<Item>& items,
                                               const std::string& base) {
  std::vector<std::string> out;
  for (const Item& item : items) {
    if (item.path == base) {
      out.push_back("");
    } else if (item.path.rfind(base + "/", 0) == 0) {
      out.push_back(item.path.substr(base.size() + 1));
    } else {
      out.push_back("?" + item.path);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The standard output of `program` with `args`, run in `dir` with HOME and XDG_CONFIG_HOME in
// `home` (so that only the fixture's rules apply to git and fd) and no system configuration.
inline std::string run_in(const std::string& home, const std::string& dir,
                          const std::string& program, const std::vector<std::string>& args) {
  testing_support::Launch launch;
  launch.program = program;
  launch.args = args;
  launch.cwd = dir;
  launch.env = testing_support::environment_with(
      {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
  launch.input = testing_support::Input::Null;
  return testing_support::run(launch).out;
}

// The non-empty parts of `text` between separators, sorted.
inline std::vector<std::string> split_sorted(const std::string& text, char sep = '\n') {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find(sep, start);
    if (nl == std::string::npos) nl = text.size();
    if (nl > start) out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace walk_test
