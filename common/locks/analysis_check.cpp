// Compiled, never linked, by the tests locks_analysis_*: with the project's warning options,
// clang must refuse a guarded member touched without its lock (ZORVEL_UNGUARDED) and a function
// that takes the lock itself called with it held (ZORVEL_HELD_CALL), and accept the same code
// otherwise, waits on a condition variable included.
#include <condition_variable>

#include "common/locks/mutex.h"

namespace {

class Counter {
 public:
  void add() {
#ifndef ZORVEL_UNGUARDED
    locks::MutexLock lock(mu_);
#endif
    ++count_;
#ifdef ZORVEL_HELD_CALL
    (void)count();
#endif
    changed_.notify_all();
  }

  int count() EXCLUDES(mu_) {
    locks::MutexLock lock(mu_);
    return count_;
  }

  void wait_for_one() {
    locks::MutexLock lock(mu_);
    lock.wait(changed_, [this]() REQUIRES(mu_) { return count_ > 0; });
  }

 private:
  locks::Mutex mu_;
  std::condition_variable changed_;
  int count_ GUARDED_BY(mu_) = 0;
};

}  // namespace

void use_counter() {
  Counter c;
  c.add();
  c.wait_for_one();
  (void)c.count();
}
