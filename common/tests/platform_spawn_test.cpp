#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/platform/address_space.h"
#include "common/platform/spawn.h"
#include "common/testing/child.h"
#include "common/tests/fault_support.h"
#include "common/tests/forked_child.h"

namespace platform {
namespace {

// For a child process: a limit of address space `headroom` bytes above what the process maps
// now (a finite limit far away is set first, so that the use can be read). Nothing when either
// cannot be set.
std::optional<rlim_t> limit_above_use(rlim_t headroom) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return std::nullopt;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 40);
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::nullopt;
  const std::optional<platform::AddressSpace> before = platform::address_space();
  if (!before) return std::nullopt;
  limit.rlim_cur = before->used + headroom;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::nullopt;
  return limit.rlim_cur;
}

// Under a limit of address space, the threads created leave the heap its room, also when each
// makes its first allocation only once they all exist (as a matcher's workers do at their first
// run, and the allocator then reserves address space for each): threads are created until no
// more fit, they all allocate, and an allocation of an eighth of the limit still succeeds. Runs
// in a child process, whose limit binds nothing else.
TEST(Spawn, AddressSpaceLimitLeavesTheHeapItsRoom) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit; the release build "
                    "runs this test (scripts/test)";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::optional<rlim_t> limit = limit_above_use(rlim_t{1} << 30);
    if (!limit) ::_exit(10);

    // Each thread allocates once all exist, and lives on (as the matcher's workers do) until the
    // heap has been tried.
    std::mutex mu;
    std::condition_variable cv;
    bool go = false;
    bool end = false;
    std::size_t allocated = 0;
    std::vector<std::thread> threads;
    while (threads.size() < 2000) {
      std::optional<std::thread> t = try_spawn([&] {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return go; });
        lock.unlock();
        void* volatile p = std::malloc(64);
        std::free(p);
        lock.lock();
        ++allocated;
        cv.notify_all();
        cv.wait(lock, [&] { return end; });
      });
      if (!t) break;
      threads.push_back(std::move(*t));
    }
    void* volatile heap = nullptr;
    {
      std::unique_lock lock(mu);
      go = true;
      cv.notify_all();
      cv.wait(lock, [&] { return allocated == threads.size(); });
      heap = std::malloc(*limit / 8);
      end = true;
      cv.notify_all();
    }
    for (std::thread& t : threads) t.join();
    if (threads.empty()) ::_exit(2);  // not one thread: nothing was tried
    ::_exit(heap != nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 2) << "no thread could be created at all";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the threads left no room for the heap";
}

// A thread is created only when the process, with the new thread's own stack and arena, still
// leaves the last quarter of its limit free: once threads have been created until no more fit
// (each has made its first allocation by then), the process maps at most three quarters of its
// limit.
TEST(Spawn, ThreadsLeaveTheLastQuarterFree) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit; the release build "
                    "runs this test (scripts/test)";
  }
  const int status = testing_support::in_child([] {
    const std::optional<rlim_t> limit = limit_above_use(rlim_t{1} << 30);
    if (!limit) return 10;
    std::mutex mu;
    std::condition_variable cv;
    bool end = false;
    std::vector<std::thread> threads;
    while (threads.size() < 2000) {
      std::optional<std::thread> t = try_spawn([&] {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return end; });
      });
      if (!t) break;
      threads.push_back(std::move(*t));
    }
    const std::optional<platform::AddressSpace> space = platform::address_space();
    {
      std::lock_guard lock(mu);
      end = true;
    }
    cv.notify_all();
    for (std::thread& t : threads) t.join();
    if (threads.empty() || !space) return 2;  // nothing was tried
    return space->used <= *limit - *limit / 4 ? 0 : 1;
  });
  EXPECT_NE(status, 2) << "no thread could be created at all";
  EXPECT_EQ(status, 0) << "the last thread took some of the last quarter (-1: a signal)";
}

}  // namespace
}  // namespace platform
