// Threads under a limit of address space: once made lean, a thread that has allocated and ended
// leaves no more than its small stack behind, so what fits with one thread fits once several
// have come and gone. Without a limit nothing changes. Each case runs in a child process, whose
// limit and allocator settings bind nothing else.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "common/platform/address_space.h"
#include "common/platform/allocator.h"
#include "common/testing/child.h"
#include "common/tests/forked_child.h"

namespace platform {
namespace {

constexpr std::size_t kStack = std::size_t{256} << 10;

// The stack size of a thread started now, as the thread sees it; 0 when it cannot be read.
std::size_t stack_of_new_thread() {
  std::size_t size = 0;
  std::thread([&] {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
    ::pthread_attr_getstacksize(&attr, &size);
    ::pthread_attr_destroy(&attr);
  }).join();
  return size;
}

// Each failure its own exit status, for the message below.
enum Outcome {
  kAsExpected = 0,
  kNoLimitSet = 10,
  kNoUse = 11,
  kArena = 12,
  kStackSize = 13,
  kFootprint = 14,
  kLeftBehind = 15,
};

TEST(LeanThreads, EndedThreadsLeaveLittleUnderALimit) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit; the release build "
                    "runs this test (scripts/test)";
  }
  const int status = testing_support::in_child([] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return kNoLimitSet;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 40);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return kNoLimitSet;
    lean_threads_under_limit(kStack, std::size_t{64} << 10);
    if (!threads_share_one_arena()) return kArena;
    if (stack_of_new_thread() != kStack) return kStackSize;
    if (thread_footprint() > kStack + (std::size_t{1} << 20)) return kFootprint;
    // Threads that allocate and end, one after the other and several at once: what stays mapped
    // is their kept stacks at most.
    const std::optional<AddressSpace> before = address_space();
    if (!before) return kNoUse;
    for (int round = 0; round < 2; ++round) {
      std::thread threads[4];
      for (std::thread& t : threads) {
        t = std::thread([] {
          void* volatile p = std::malloc(100000);
          std::free(p);
        });
      }
      for (std::thread& t : threads) t.join();
    }
    const std::optional<AddressSpace> after = address_space();
    if (!after || after->used > before->used + 4 * (kStack + (std::size_t{64} << 10))) {
      return kLeftBehind;
    }
    return kAsExpected;
  });
  EXPECT_EQ(status, kAsExpected) << "10: no limit, 11: no use, 12: own arenas, 13: stack size, "
                                    "14: footprint, 15: address space left behind";
}

TEST(LeanThreads, NothingChangesWithoutALimit) {
  const int status = testing_support::in_child([] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
      return kAsExpected;  // the test runs under a limit itself: nothing to show here
    }
    const std::size_t stack = stack_of_new_thread();
    lean_threads_under_limit(kStack, std::size_t{64} << 10);
    if (threads_share_one_arena()) return kArena;
    if (stack_of_new_thread() != stack) return kStackSize;
    return kAsExpected;
  });
  EXPECT_EQ(status, kAsExpected) << "12: threads share one arena, 13: stack size changed";
}

}  // namespace
}  // namespace platform
