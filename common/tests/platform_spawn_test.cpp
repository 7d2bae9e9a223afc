#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "common/platform/address_space.h"
#include "common/platform/spawn.h"
#include "common/testing/child.h"
#include "common/tests/fault_support.h"

namespace platform {
namespace {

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
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    // A finite limit far away first, to learn the use; then a limit of 1 GiB more than it.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 40);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
    const std::optional<platform::AddressSpace> before = platform::address_space();
    if (!before) ::_exit(12);
    limit.rlim_cur = before->used + (rlim_t{1} << 30);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(13);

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
      heap = std::malloc(limit.rlim_cur / 8);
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

}  // namespace
}  // namespace platform
