// Stands in for a system at its limit of threads: while a SpawnLimit lives, the program can create
// at most the given number of further threads, and every later attempt fails as at a real limit.
#pragma once

#include "common/platform/spawn_for_tests.h"

namespace testing_support {

class SpawnLimit {
 public:
  explicit SpawnLimit(long threads) : saved_(platform::spawn_for_tests::allow_threads(threads)) {}
  ~SpawnLimit() { platform::spawn_for_tests::allow_threads(saved_); }
  SpawnLimit(const SpawnLimit&) = delete;
  SpawnLimit& operator=(const SpawnLimit&) = delete;

 private:
  long saved_;
};

}  // namespace testing_support
