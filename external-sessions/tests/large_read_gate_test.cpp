// Large reads one at a time across the workers: a Kiro CLI metadata file over the large-read size,
// read whole, waits while another reader holds a large read, as a large transcript line does; a
// small one does not. Workers summarising many large metadata files hold them by turns.
#include "external-sessions/src/lib/lines/large_read_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/child.h"
#include "external-sessions/src/lib/lines/large_read_gate_for_tests.h"
#include "external-sessions/src/lib/scan/scan.h"
#include "external-sessions/src/lib/sessions/summary.h"
#include "external-sessions/tests/fixture_home.h"
#include "external-sessions/tests/summarize_alone.h"

namespace sessions {
namespace {

using testing::FixtureHome;

// How long a summary is given to start waiting, or to end while another holds the permit.
constexpr auto kDeadline = std::chrono::seconds(10);
// How long a summary is given to end once nothing holds it back: a guard against a hang, long
// enough for a large file under a sanitizer on a loaded machine.
constexpr auto kHangGuard = std::chrono::seconds(120);

// Summarises a Kiro CLI session on a thread of its own; a thread that does not end by the
// deadline is let go (with what it uses), so a wait that never ends fails instead of hanging.
class Summarising {
 public:
  explicit Summarising(std::string path) : state_(std::make_shared<State>()) {
    std::thread([state = state_, path] {
      std::vector<ParseDiagnostic> diagnostics;
      ExternalSessionSummary summary = testing::summarize_alone(Provider::Kiro, path, diagnostics);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->title = summary.title + (diagnostics.empty() ? "" : " (with diagnostics)");
      state->changed.notify_all();
    }).detach();
  }
  std::optional<std::string> title() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait_for(lock, kHangGuard, [&] { return state_->title.has_value(); });
    return state_->title;
  }
  bool done() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->title.has_value();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> title;
  };
  std::shared_ptr<State> state_;
};

TEST(LargeReadGate, WholeFileWaitsWhileAnotherReaderHoldsALargeRead) {
  FixtureHome home;
  struct Case {
    const char* title;
    std::size_t bytes;
    bool waits;
  };
  const Case cases[] = {
      {"large", 2 * kLargeReadBytes, true},
      {"just over", kLargeReadBytes + 100, true},
      {"small", 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string path = home.kiro_metadata(
        std::string(c.title) + ".json", testing::kiro_large_metadata_json(c.title, c.bytes));
    LargeReadPermit held;
    held.take();
    const std::size_t waiting_before = large_read_gate_for_tests::counts().waiting;
    Summarising other(path);
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!other.done() && large_read_gate_for_tests::counts().waiting == waiting_before &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.waits) {
      EXPECT_FALSE(other.done()) << "read whole while another held a large read";
      EXPECT_EQ(large_read_gate_for_tests::counts().waiting, waiting_before + 1);
    } else {
      EXPECT_TRUE(other.done()) << "a small file waited for the large-read permit";
    }
    held.release();
    EXPECT_EQ(other.title(), std::optional<std::string>(c.title));
  }
}

// Eight large metadata files summarised by four workers: each took the permit, never two at once.
TEST(LargeReadGate, WorkersHoldLargeFilesByTurns) {
  FixtureHome home;
  std::vector<SessionFile> files;
  for (int i = 0; i < 8; ++i) {
    const std::string title = "big " + std::to_string(i);
    files.push_back(SessionFile{
        Provider::Kiro,
        home.kiro_metadata("k" + std::to_string(i) + ".json",
                           testing::kiro_large_metadata_json(title, 3 * kLargeReadBytes))});
  }
  const large_read_gate_for_tests::Counts before = large_read_gate_for_tests::counts();
  std::vector<SummarySlot> slots;
  std::thread([&] {
    if (!testing_support::keep_first_cpus(4)) ADD_FAILURE() << "sched_setaffinity";
    slots = summarize_files(files, {});
  }).join();
  const large_read_gate_for_tests::Counts after = large_read_gate_for_tests::counts();
  ASSERT_EQ(slots.size(), files.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].summary.title, "big " + std::to_string(i));
    EXPECT_TRUE(slots[i].diagnostics.empty());
  }
  EXPECT_EQ(after.taken - before.taken, files.size());
  EXPECT_EQ(after.peak_holders, 1u);
}

}  // namespace
}  // namespace sessions
