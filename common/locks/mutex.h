// A mutex that the compiler's thread-safety analysis knows (the standard library's std::mutex
// carries no capability attribute), and the lock that holds it for a scope and waits on
// condition variables with it. Both are std::mutex and std::unique_lock underneath.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "common/locks/thread_annotations.h"

namespace locks {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mu_;
};

// Holds a Mutex from its construction to the end of its scope, except between unlock() and
// lock(). The waits let the mutex go while they sleep and hold it again when they return; a
// predicate runs with it held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }

  // Runs `work` with the mutex let go, and holds it again after.
  template <class Work>
  void without(Work&& work) {
    lock_.unlock();
    std::forward<Work>(work)();
    lock_.lock();
  }

  void wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <class Ready>
  void wait(std::condition_variable& cv, Ready ready) {
    cv.wait(lock_, std::move(ready));
  }
  // False when `ready()` is still false as the time is up.
  template <class Rep, class Period, class Ready>
  bool wait_for(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& time,
                Ready ready) {
    return cv.wait_for(lock_, time, std::move(ready));
  }
  template <class Clock, class Duration, class Ready>
  bool wait_until(std::condition_variable& cv,
                  const std::chrono::time_point<Clock, Duration>& deadline, Ready ready) {
    return cv.wait_until(lock_, deadline, std::move(ready));
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace locks
