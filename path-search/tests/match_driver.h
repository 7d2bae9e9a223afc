// A matcher driven the way the session's matcher thread drives it, for the matcher tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "path-search/src/lib/match/matcher.h"

namespace pathsearch::match {

// Ticks until no run is left; a run left running on the workers is always announced through
// notify (without workers, the next tick goes on with it).
struct Driver {
  std::mutex mu;
  std::condition_variable cv;
  int notices = 0;
  Matcher matcher;

  explicit Driver(std::size_t threads, std::size_t limit = 1000)
      : matcher(threads, limit, [this] {
          std::lock_guard lock(mu);
          ++notices;
          cv.notify_all();
        }) {}

  // Returns whether any pass reported a change.
  bool settle(std::chrono::milliseconds wait = std::chrono::milliseconds(10)) {
    bool changed = false;
    for (;;) {
      int seen;
      {
        std::lock_guard lock(mu);
        seen = notices;
      }
      const TickResult t = matcher.tick(wait);
      changed |= t.changed;
      if (!t.running) return changed;
      if (matcher.ranks_alone()) continue;
      std::unique_lock lock(mu);
      // Bounded only so that a lost notice fails the test instead of hanging it.
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return notices > seen; }))
          << "a run left running was never announced";
    }
  }
};

}  // namespace pathsearch::match
