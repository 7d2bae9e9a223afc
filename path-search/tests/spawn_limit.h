// Stands in for a system at its limit of threads: while a SpawnLimit lives, the engine can create
// at most the given number of further threads, and every later attempt fails as at a real limit.
#pragma once

#include "common/platform/spawn.h"

namespace pathsearch {

class SpawnLimit {
 public:
  explicit SpawnLimit(long threads) : saved_(platform::spawn_allowance().exchange(threads)) {}
  ~SpawnLimit() { platform::spawn_allowance().store(saved_); }
  SpawnLimit(const SpawnLimit&) = delete;
  SpawnLimit& operator=(const SpawnLimit&) = delete;

 private:
  long saved_;
};

}  // namespace pathsearch
