// What tests read of a matcher's work (matcher.h): how many items its runs have scored, so that
// the work done after a run is cancelled can be measured. Production code does not include this
// header.
#pragma once

#include <atomic>
#include <cstdint>

#include "path-search/src/lib/match/matcher.h"

namespace pathsearch::match {

struct MatcherForTests {
  // Items scored by all runs so far, counted at the runs' looks at whether they are still wanted.
  static std::uint64_t scored_items(const Matcher& matcher) {
    return matcher.scored_.load(std::memory_order_relaxed);
  }
};

}  // namespace pathsearch::match
