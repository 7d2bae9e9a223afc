// The descriptor gate: an open that fails for want of descriptors waits for one of the gate's own
// to close, and from then on the gate holds no more open at once; any other failure, and one with
// nothing of the gate's open, is the file's and returns at once.
#include "external-sessions/src/main/descriptor_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// A gate whose opener opens a real folder, or fails: with `forced` when it is set, else with
// EMFILE once more than `free` of the gate's descriptors would be open (the one being opened
// counted), as a process with that many free does.
struct Bench {
  std::atomic<int> calls{0};
  std::atomic<int> forced{0};
  std::atomic<int> free{-1};  // -1: no limit
  DescriptorGate gate{[this](const char* path, process::Accept accept) {
    ++calls;
    process::OpenedFile opened;
    opened.error = forced.load();
    if (opened.error == 0 && free.load() >= 0 &&
        gate.counts().open > static_cast<std::size_t>(free.load())) {
      opened.error = EMFILE;
    }
    if (opened.error != 0) return opened;
    return process::open_for_reading(path, accept);
  }};
};

// An open through the gate on a thread of its own, so a gate that waits for ever fails the test
// instead of hanging it: a thread still waiting at the end is let go, with what it uses.
class Opening {
 public:
  Opening(std::shared_ptr<Bench> bench, std::string path) : state_(std::make_shared<State>()) {
    std::thread([bench, state = state_, path] {
      GatedOpen opened = bench->gate.open(path.c_str(), process::Accept::kRegularFileOrFolder);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->result = std::move(opened);
      state->changed.notify_all();
    }).detach();
  }

  // The result, once the open has returned; nothing when it has not within the deadline.
  std::optional<GatedOpen> result() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait_for(lock, kDeadline, [&] { return state_->result.has_value(); });
    return std::exchange(state_->result, std::nullopt);
  }
  bool returned() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->result.has_value();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<GatedOpen> result;
  };
  std::shared_ptr<State> state_;
};

// Whether `condition` holds within the deadline.
bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(DescriptorGate, FailureWithNoneOfItsOwnOpenIsTheFiles) {
  testing::FixtureHome home;
  for (int error : {EMFILE, ENFILE, ENOENT}) {
    SCOPED_TRACE(error);
    auto bench = std::make_shared<Bench>();
    bench->forced = error;
    std::optional<GatedOpen> failed = Opening(bench, home.path()).result();
    ASSERT_TRUE(failed) << "the open waited with nothing of the gate's open";
    EXPECT_EQ(failed->error, error);
    EXPECT_FALSE(failed->fd);
    EXPECT_EQ(bench->calls, 1);
    // The failure set no bound: the next open goes ahead.
    bench->forced = 0;
    std::optional<GatedOpen> opened = Opening(bench, home.path()).result();
    ASSERT_TRUE(opened) << "the gate holds back an open with nothing open";
    EXPECT_EQ(opened->error, 0);
    EXPECT_TRUE(opened->fd);
    EXPECT_EQ(bench->gate.counts().bound, SIZE_MAX);
  }
}

TEST(DescriptorGate, OtherFailuresAreTheFilesWhileOthersAreOpen) {
  testing::FixtureHome home;
  auto bench = std::make_shared<Bench>();
  std::optional<GatedOpen> held = Opening(bench, home.path()).result();
  ASSERT_TRUE(held && held->fd);
  for (int error : {ENOENT, EACCES, ENXIO}) {
    bench->forced = error;
    std::optional<GatedOpen> failed = Opening(bench, home.path()).result();
    ASSERT_TRUE(failed) << "an open that failed with " << error << " waited";
    EXPECT_EQ(failed->error, error);
  }
  EXPECT_EQ(bench->gate.counts().open, 1u);
}

TEST(DescriptorGate, WantOfDescriptorsWaitsForOneOfItsOwnToClose) {
  testing::FixtureHome home;
  auto bench = std::make_shared<Bench>();
  bench->free = 2;
  std::optional<GatedOpen> first = Opening(bench, home.path()).result();
  std::optional<GatedOpen> second = Opening(bench, home.path()).result();
  ASSERT_TRUE(first && first->fd && second && second->fd);
  EXPECT_EQ(bench->calls, 2);

  // The third fails for want of a descriptor, and waits: the gate is bound to the two open.
  Opening third(bench, home.path());
  ASSERT_TRUE(eventually([&] { return bench->gate.counts().waiting == 1; }))
      << "returned: " << third.returned();
  EXPECT_EQ(bench->calls, 3);
  EXPECT_EQ(bench->gate.counts().bound, 2u);
  // A fourth waits at the bound without trying.
  Opening fourth(bench, home.path());
  ASSERT_TRUE(eventually([&] { return bench->gate.counts().waiting == 2; }));
  EXPECT_EQ(bench->calls, 3);
  EXPECT_FALSE(third.returned());

  // Each close lets one of them open.
  first->fd.reset();
  ASSERT_TRUE(eventually([&] { return bench->gate.counts().waiting == 1; }));
  second->fd.reset();
  std::optional<GatedOpen> third_result = third.result();
  std::optional<GatedOpen> fourth_result = fourth.result();
  ASSERT_TRUE(third_result && fourth_result);
  EXPECT_EQ(third_result->error, 0);
  EXPECT_EQ(fourth_result->error, 0);
  EXPECT_EQ(bench->calls, 5) << "only the one open failed";
  EXPECT_EQ(bench->gate.counts().open, 2u);
  third_result->fd.reset();
  fourth_result->fd.reset();
  EXPECT_EQ(bench->gate.counts().open, 0u);
}

}  // namespace
}  // namespace sessions
