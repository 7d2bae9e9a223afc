// The descriptor gate: an open that finds no descriptor free waits for one of the process's own
// to close, and only when a wait can bring one; no two threads wait for each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "common/platform/address_space.h"
#include "common/platform/fd_gate.h"
#include "common/platform/fd_gate_for_tests.h"
#include "common/tests/descriptor_squeeze.h"

namespace {

using testing_support::DescriptorSqueeze;

platform::Fd open_null() {
  return platform::open_gated([] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); });
}

// Looks at `condition` every 5 ms until it holds; false after `guard_seconds` (a limit so that a
// fault fails the test instead of hanging it, not a timing).
template <class Condition>
bool eventually(Condition&& condition, int guard_seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One gated open on a thread of its own.
class OpenOnThread {
 public:
  explicit OpenOnThread(bool with_permit = false, bool holding_one = false)
      : thread_([this, with_permit, holding_one] {
          platform::FdWaitPermit permit;
          if (with_permit) permit.take();
          platform::Fd held;
          if (holding_one) held = open_null();
          held_ok_ = !holding_one || static_cast<bool>(held);
          platform::Fd fd = open_null();
          error_ = fd ? 0 : errno;
          done_ = true;
        }) {}
  ~OpenOnThread() { join(); }

  bool done() const { return done_; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // 0 when the open succeeded, else its errno. Read after join().
  int error() const { return error_; }
  bool held_ok() const { return held_ok_; }

 private:
  std::atomic<bool> done_{false};
  int error_ = -1;
  bool held_ok_ = false;
  std::thread thread_;
};

// An open that should have ended at once but waits is let go: a descriptor is freed and a close
// reported through the gate, so the test fails on its result instead of hanging.
void let_go(DescriptorSqueeze& squeeze) {
  squeeze.release();
  open_null();  // opened and closed: a close the gate sees
}

// Runs `body` on `threads` threads at once and joins them; false when they did not all end within
// the guard (they are let go first, so the test fails instead of hanging).
template <class Body>
bool all_end(DescriptorSqueeze& squeeze, int threads, Body&& body) {
  std::atomic<int> finished{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&] {
      body();
      ++finished;
    });
  }
  const bool ended = eventually([&] { return finished.load() == threads; }, 120);
  if (!ended) let_go(squeeze);
  for (std::thread& t : running) t.join();
  return ended;
}

// No descriptor free while another thread holds one of the gate's: the open waits for its close
// and then succeeds; it does not report the lack.
TEST(PlatformFdGate, WaitsForADescriptorAnotherThreadHolds) {
  DescriptorSqueeze squeeze(1);
  ASSERT_TRUE(squeeze.ok());
  platform::Fd mine = open_null();
  ASSERT_TRUE(mine);
  ASSERT_EQ(platform::gated_fds_held(), 1);
  OpenOnThread other;
  ASSERT_TRUE(
      eventually([&] { return other.done() || platform::fd_gate_for_tests::waiters() > 0; }));
  EXPECT_FALSE(other.done()) << "gave up while a descriptor of the process's own was held";
  mine.reset();
  EXPECT_EQ(platform::gated_fds_held(), 0);
  other.join();
  EXPECT_EQ(other.error(), 0);
}

// When nothing of the gate's is held, no close can come: the open fails at once with EMFILE.
// So does an open by a thread that holds all that is held, with the wait permit.
TEST(PlatformFdGate, FailsAtOnceWhenNoWaitCanHelp) {
  for (const bool permit_holder_holds_all : {false, true}) {
    SCOPED_TRACE(permit_holder_holds_all ? "the permit's holder holds all" : "nothing held");
    DescriptorSqueeze squeeze(permit_holder_holds_all ? 1 : 0);
    ASSERT_TRUE(squeeze.ok());
    OpenOnThread lone(permit_holder_holds_all, permit_holder_holds_all);
    if (!eventually([&] { return lone.done(); }, 10)) let_go(squeeze);
    lone.join();
    EXPECT_TRUE(lone.held_ok());
    EXPECT_EQ(lone.error(), EMFILE);
  }
}

// Two threads each hold one descriptor and want a second, with none free. A thread without the
// wait permit does not wait (both would, for ever): it fails at once. With the permit it waits for
// the other's close.
TEST(PlatformFdGate, OnlyThePermitsHolderWaitsWhileHolding) {
  DescriptorSqueeze squeeze(2);
  ASSERT_TRUE(squeeze.ok());
  platform::Fd mine = open_null();
  ASSERT_TRUE(mine);
  {
    OpenOnThread without_permit(false, true);
    if (!eventually([&] { return without_permit.done(); }, 10)) {
      mine.reset();  // the wait would end here; the test fails on what follows
      let_go(squeeze);
    }
    without_permit.join();
    EXPECT_TRUE(without_permit.held_ok());
    EXPECT_EQ(without_permit.error(), EMFILE);
  }
  ASSERT_TRUE(mine) << "the thread without the permit waited";
  OpenOnThread with_permit(true, true);
  ASSERT_TRUE(
      eventually([&] { return with_permit.done() || platform::fd_gate_for_tests::waiters() > 0; }));
  EXPECT_FALSE(with_permit.done()) << "the permit's holder gave up while another held a descriptor";
  mine.reset();
  with_permit.join();
  EXPECT_TRUE(with_permit.held_ok());
  EXPECT_EQ(with_permit.error(), 0);
}

// Given the descriptor it holds, reset keeps it as it is: still open and, gated, counted until it
// is closed. Were it counted for ever, an open that found none free would wait for its close.
TEST(PlatformFdGate, ResetWithTheDescriptorHeldKeepsItCounted) {
  platform::Fd fd = open_null();
  ASSERT_TRUE(fd);
  const int number = fd.get();
  fd.reset(number);
  EXPECT_EQ(fd.get(), number);
  EXPECT_NE(::fcntl(number, F_GETFD), -1) << "closed";
  EXPECT_EQ(platform::gated_fds_held(), 1);
  fd.reset();
  EXPECT_EQ(::fcntl(number, F_GETFD), -1) << "left open";
  EXPECT_EQ(platform::gated_fds_held(), 0) << "its close was not counted";
}

// An open that fails for a reason of its file's own (no such file, say) holds a descriptor number
// while the system looks the path up, and frees it when it fails. Here such an open takes the
// last free number and fails only once another open, finding none free, waits for it: that open
// must try again and succeed, not report a lack, though no descriptor was closed.
TEST(PlatformFdGate, AnOpenFailingForItsFileFreesItsNumberForAWaiter) {
  DescriptorSqueeze squeeze(1);
  ASSERT_TRUE(squeeze.ok());
  std::atomic<bool> looking{false};
  int missing_error = -1;
  std::thread missing([&] {
    const platform::Fd fd = platform::open_gated([&] {
      // The number the system sets aside during the lookup.
      const int set_aside = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      looking = true;
      eventually([] { return platform::fd_gate_for_tests::waiters() > 0; }, 10);
      if (set_aside >= 0) ::close(set_aside);
      errno = ENOENT;
      return -1;
    });
    missing_error = fd ? 0 : errno;
  });
  ASSERT_TRUE(eventually([&] { return looking.load(); }));
  OpenOnThread waiting;
  waiting.join();
  missing.join();
  EXPECT_EQ(missing_error, ENOENT);
  EXPECT_EQ(waiting.error(), 0) << "reported a lack while the number was free again";
}

// The address-space check reads the process's use from a file, through the gate: with none free
// it waits for the descriptor another thread holds, instead of taking one that threads sharing the
// last few need (or telling nothing when it finds none).
TEST(PlatformFdGate, AddressSpaceCheckOpensThroughTheGate) {
  // A limit far away, so that the check has a use to read.
  struct FarLimit {
    rlimit saved{};
    bool set = false;
    FarLimit() {
      if (::getrlimit(RLIMIT_AS, &saved) != 0) return;
      rlimit limit = saved;
      if (limit.rlim_cur == RLIM_INFINITY) limit.rlim_cur = RLIM_INFINITY - 1;
      set = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~FarLimit() {
      if (set) ::setrlimit(RLIMIT_AS, &saved);
    }
  } far;
  ASSERT_TRUE(far.set);
  DescriptorSqueeze squeeze(1);
  ASSERT_TRUE(squeeze.ok());
  platform::Fd mine = open_null();
  ASSERT_TRUE(mine);
  std::optional<platform::AddressSpace> seen;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    seen = platform::address_space();
    done = true;
  });
  const bool waited =
      eventually([&] { return done || platform::fd_gate_for_tests::waiters() > 0; }) && !done;
  mine.reset();
  if (!eventually([&] { return done.load(); })) let_go(squeeze);
  reader.join();
  EXPECT_TRUE(waited) << "did not wait for the descriptor of the process's own";
  ASSERT_TRUE(seen);
  EXPECT_GT(seen->used, 0u);
}

// Many threads, each needing two descriptors at once, with two free: each takes one, then the
// second; without the wait permit a failed second open closes the first and starts again with the
// permit.
// Every thread gets its pair, and none waits for ever.
TEST(PlatformFdGate, PairsAreHadWithTwoFreeAndManyThreads) {
  DescriptorSqueeze squeeze(2);
  ASSERT_TRUE(squeeze.ok());
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> pairs{0};
  std::atomic<int> failures{0};
  const bool ended = all_end(squeeze, kThreads, [&] {
    for (int round = 0; round < kRounds; ++round) {
      platform::FdWaitPermit permit;
      for (;;) {
        platform::Fd first = open_null();
        if (!first) {
          ++failures;
          break;
        }
        platform::Fd second = open_null();
        if (second) {
          ++pairs;
          break;
        }
        if (!platform::lacks_descriptors(errno) || permit.taken()) {
          ++failures;
          break;
        }
        first.reset();
        permit.take();
      }
    }
  });
  EXPECT_TRUE(ended) << "threads waited for each other";
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pairs.load(), kThreads * kRounds);
}

// What four threads sharing one free descriptor saw over 20,000 gated opens each, each descriptor
// closed at once: opens that reported a lack of descriptors, and opens whose result was not the
// file's (a missing file opened, or a file that is there not opened). With `with_missing`, every
// other thread opens a file that is not there.
struct Sharing {
  bool ended = false;
  int lacks = 0;
  int wrong = 0;
};

Sharing share_one_free(bool with_missing) {
  DescriptorSqueeze squeeze(1);
  EXPECT_TRUE(squeeze.ok());
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> lacks{0};
  std::atomic<int> wrong{0};
  std::atomic<int> next{0};
  const bool ended = all_end(squeeze, kThreads, [&] {
    const bool missing = with_missing && next.fetch_add(1) % 2 == 1;
    for (int round = 0; round < kRounds; ++round) {
      const platform::Fd fd = platform::open_gated([missing] {
        return ::open(missing ? "/dev/null/none" : "/dev/null", O_RDONLY | O_CLOEXEC);
      });
      if (fd) {
        if (missing) ++wrong;
      } else if (platform::lacks_descriptors(errno)) {
        ++lacks;
      } else if (!missing) {
        ++wrong;
      }
    }
  });
  return {ended, lacks.load(), wrong.load()};
}

// Every open that finds none free comes just as another thread closes its own, so every open must
// end with a descriptor. An open that looked at the gate's counters halfway through a close (the
// holder gone, its close not yet counted) would report a lack that no thread had.
TEST(PlatformFdGate, OneFreeIsSharedByManyThreadsWithoutFailures) {
  const Sharing seen = share_one_free(false);
  EXPECT_TRUE(seen.ended) << "threads waited for each other";
  EXPECT_EQ(seen.lacks, 0);
  EXPECT_EQ(seen.wrong, 0);
}

// An open that fails for a reason of the file's own (here: no such file) holds a descriptor number
// while the system looks the path up, and frees it when it fails. An open that finds none in that
// moment must try again once the failed one has ended, as after a close: it has no other sign that
// the number is free again.
TEST(PlatformFdGate, OneFreeIsSharedWithOpensThatFailForTheirFile) {
  const Sharing seen = share_one_free(true);
  EXPECT_TRUE(seen.ended) << "threads waited for each other";
  EXPECT_EQ(seen.lacks, 0);
  EXPECT_EQ(seen.wrong, 0);
}

}  // namespace
