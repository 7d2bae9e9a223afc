// Shared pieces of the walk tests: a temporary folder tree, a recording injector and git as the
// oracle for ignore rules.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "path-search/src/lib/walk/walker.h"

namespace walk_test {

namespace fs = std::filesystem;

// Runs a shell command, returns its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempTree {
 public:
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "walk-test-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  // "rm -rf" copes with trees deeper than a path can be long.
  ~TempTree() { run("rm -rf '" + root_ + "'"); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // Creates a file (and its folders); a name ending in "/" makes a folder.
  void add(const std::string& rel, const std::string& contents = "") const {
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(path(rel));
      return;
    }
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << contents;
  }
  void link(const std::string& rel, const std::string& target) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    fs::create_symlink(target, path(rel));
  }

 private:
  std::string root_;
};

struct Item {
  std::string path;
  pathsearch::MatcherText column0;
};

class RecordingInjector : public pathsearch::Injector {
 public:
  void push(const pathsearch::EntryBatch& batch) override {
    std::lock_guard lock(mutex_);
    for (const auto& e : batch.entries()) {
      items_.push_back(Item{std::string(batch.path(e)), batch.column0(e)});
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

// git with a private HOME and configuration, so only the fixture's rules apply.
inline std::string git(const std::string& home, const std::string& dir, const std::string& args) {
  return run("cd '" + dir + "' && HOME='" + home + "' XDG_CONFIG_HOME='" + home +
             "/.config' GIT_CONFIG_NOSYSTEM=1 git " + args + " 2>/dev/null");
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

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace walk_test
