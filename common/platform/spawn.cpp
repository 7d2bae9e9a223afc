#include "common/platform/spawn.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>

#include "common/locks/mutex.h"
#include "common/platform/address_space.h"
#include "common/platform/allocator.h"
#include "common/platform/spawn_for_tests.h"

namespace platform {
namespace {

// Under a limit of address space the creator waits until the new thread has made its first
// allocation, with which the allocator reserves the thread's share of address space: the next
// creation then measures it with the rest.
class FirstAllocation {
 public:
  void made() EXCLUDES(mu_) {
    void* volatile p = std::malloc(1);
    std::free(p);
    locks::MutexLock lock(mu_);
    done_ = true;
    cv_.notify_one();  // under the lock: the creator cannot go, and take this with it, before
  }
  void wait() EXCLUDES(mu_) {
    locks::MutexLock lock(mu_);
    lock.wait(cv_, [this]() REQUIRES(mu_) { return done_; });
  }

 private:
  locks::Mutex mu_;
  std::condition_variable cv_;
  bool done_ GUARDED_BY(mu_) = false;
};

// How many more threads try_spawn may create before it fails as a system at its limit would;
// negative means no limit of its own (spawn_for_tests.h).
std::atomic<long>& thread_allowance() {
  static std::atomic<long> threads{-1};
  return threads;
}

}  // namespace

namespace spawn_for_tests {

long allow_threads(long threads) {
  return thread_allowance().exchange(threads);
}

long threads_allowed() {
  return thread_allowance().load();
}

}  // namespace spawn_for_tests

std::optional<std::thread> try_spawn(std::function<void()> body) {
  std::atomic<long>& allowance = thread_allowance();
  for (long left = allowance.load(); left >= 0;) {
    if (left == 0) return std::nullopt;
    if (allowance.compare_exchange_weak(left, left - 1)) break;
  }
  const std::optional<platform::AddressSpace> space = platform::address_space();
  if (space && space->used + platform::thread_footprint() > space->limit - space->limit / 4) {
    return std::nullopt;
  }
  // Before the program's first thread, while no thread it started can share descriptors yet; the
  // thread started next takes over that one's arena and stack (allocator.h).
  static std::once_flag heap_settled;
  std::call_once(heap_settled, settle_heap_shrinking);
  try {
    if (!space) return std::thread(std::move(body));
    FirstAllocation first;
    std::thread t([&first, work = std::move(body)] {
      first.made();
      work();
    });
    first.wait();
    return t;
  } catch (const std::system_error&) {  // the system refused the thread
  } catch (const std::bad_alloc&) {     // no memory for the thread's own state
  }
  return std::nullopt;
}

}  // namespace platform
