// The directory walk of a search session.
//
// The walker thread runs `walker_worker`: one parallel walk over all roots on `threads` walk
// threads that live only as long as the walk. Every entry whose path is valid UTF-8 and lies
// under a root is pushed through an `Injector`, in batches, together with the matcher text of
// its path relative to the deepest root that contains it. When the walk ends, for whatever reason,
// `on_complete` is called exactly once (the session sends `WalkComplete` from it).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "path-search/src/lib/entry_batch.h"
#include "path-search/src/lib/search_options.h"

namespace pathsearch {

class OverrideSet;  // walk/overrides.h

struct WalkSettings {
  std::vector<std::string> roots;
  // The walk reads `threads` and `respect_ignore`; the session turns `exclude` into the
  // override set it passes beside.
  FileSearchOptions options;
  // Shares of the session's flags; each walk thread reads them every 1,024 counted entries and
  // ends the walk when either is set. Either may be null (never set).
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<std::atomic<bool>> stopped;
};

// The body of the walker thread. Returns when the walk has ended (every entry visited, or a
// walk thread saw a flag set); `on_complete` is called once just before returning, in every
// case. Errors of every kind are skipped silently.
void walker_worker(WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
                   std::shared_ptr<Injector> injector, std::function<void()> on_complete);

// The same walk, done in turns by a thread that has other work too (no thread could be created
// for the walk). The roots are visited when it is made; each `step` reads folders, one at least,
// until `until` has passed, and hands what it found to the injector before it returns.
// `on_complete` is called once, by the step that ends the walk. Dropping it ends the walk.
class SteppedWalk {
 public:
  SteppedWalk(WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
              std::shared_ptr<Injector> injector, std::function<void()> on_complete);
  SteppedWalk(const SteppedWalk&) = delete;
  SteppedWalk& operator=(const SteppedWalk&) = delete;
  ~SteppedWalk();

  // True once the walk has ended (every entry visited, or a flag found set).
  bool step(std::chrono::steady_clock::time_point until);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pathsearch
