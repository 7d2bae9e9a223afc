// The allocator of a program that settles its arena count at start-up and starts its threads
// through the thread creator opens no file later: not from a thread that wants an arena beyond the
// first eight, nor from one whose heap shrinks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "common/platform/allocator.h"
#include "common/platform/spawn.h"
#include "common/testing/child.h"
#include "common/tests/forked_child.h"

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#endif

namespace {

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define ALLOCATOR_TEST_CAN_REFUSE 1

// From now on, a system call of the calling thread (and of the threads it starts) that would make
// a new descriptor kills the process with SIGSYS. False when the system does not allow it.
bool refuse_new_descriptors() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
  const long calls[] = {
#ifdef __NR_open
      __NR_open,
#endif
#ifdef __NR_creat
      __NR_creat,
#endif
#ifdef __NR_dup2
      __NR_dup2,
#endif
#ifdef __NR_pipe
      __NR_pipe,
#endif
#ifdef __NR_eventfd
      __NR_eventfd,
#endif
#ifdef __NR_epoll_create
      __NR_epoll_create,
#endif
#ifdef __NR_signalfd
      __NR_signalfd,
#endif
#ifdef __NR_inotify_init
      __NR_inotify_init,
#endif
#ifdef __NR_openat2
      __NR_openat2,
#endif
#ifdef __NR_pidfd_open
      __NR_pidfd_open,
#endif
      __NR_openat,
      __NR_dup,
      __NR_dup3,
      __NR_pipe2,
      __NR_socket,
      __NR_socketpair,
      __NR_accept,
      __NR_accept4,
      __NR_eventfd2,
      __NR_memfd_create,
      __NR_epoll_create1,
      __NR_signalfd4,
      __NR_timerfd_create,
      __NR_inotify_init1,
      __NR_open_by_handle_at,
      __NR_perf_event_open,
  };
  std::vector<sock_filter> filter;
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (const long call : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs in a fresh process (the test program started again, so that the C library has read
// nothing yet): settles the arena count as the helpers do at start-up and starts a first thread as
// they do, refuses new descriptors, then starts more threads than the first eight arenas serve,
// all alive at once, each growing its heap and then freeing it from the top down. Exits 0 when
// nothing opened a file.
[[noreturn]] void settled_then_threads() {
  platform::settle_arena_count();
  std::optional<std::thread> first = platform::try_spawn([] {});
  if (!first) std::_Exit(2);
  first->join();
  if (!refuse_new_descriptors()) std::_Exit(3);
  constexpr int kThreads = 24;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      {
        std::unique_lock lock(mu);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return started == kThreads; });
      }
      std::vector<void*> blocks;
      for (int b = 0; b < 512; ++b) blocks.push_back(std::malloc(8192));
      while (!blocks.empty()) {
        std::free(blocks.back());
        blocks.pop_back();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::_Exit(0);
}

#endif

TEST(PlatformAllocator, SettledAllocatorOpensNoFileFromThreads) {
#ifndef ALLOCATOR_TEST_CAN_REFUSE
  GTEST_SKIP() << "no way to refuse new descriptors on this system";
#else
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
  }
  if (testing_support::in_child([] { return refuse_new_descriptors() ? 0 : 1; }) != 0) {
    GTEST_SKIP() << "the system does not let a process refuse new descriptors";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(settled_then_threads(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
