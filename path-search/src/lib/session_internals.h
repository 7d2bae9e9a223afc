// Internals of the session engine, shared by session.cpp and the engine's tests: the state a
// running session shares between its handle and its threads, and the bodies of those threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "path-search/src/lib/channel.h"
#include "path-search/src/lib/match/matcher.h"
#include "path-search/src/lib/session.h"
#include "path-search/src/lib/walk/walker.h"

namespace pathsearch {

// The state of one session, shared by the handle, the matcher thread and the walker thread.
// Only the two flags change after creation.
struct SessionState {
  std::vector<std::string> roots;
  CancelFlag cancelled;
  CancelFlag stopped;
  std::shared_ptr<SessionReporter> reporter;
  std::shared_ptr<SignalChannel> signals;
  FileSearchOptions options;
};

// The body of the walker thread (walker_worker in the program; tests hand in a fake walk).
using WalkFunction = std::function<void(WalkSettings, std::shared_ptr<const OverrideSet>,
                                        std::shared_ptr<Injector>, std::function<void()>)>;

// The walk done in turns by the handle's owner, when no walker thread can be created: each call
// walks until about the time given and returns true once the walk has ended.
using WalkInTurns = std::function<bool(WorkClock::time_point)>;
using WalkInTurnsFunction =
    std::function<WalkInTurns(WalkSettings, std::shared_ptr<const OverrideSet>,
                              std::shared_ptr<Injector>, std::function<void()>)>;

// create_session with the walk given. Without `in_turns`, a walk that has no thread of its own is
// done whole in the owner's first turn.
common::Result<FileSearchSession> start_session(std::vector<std::string> roots,
                                                FileSearchOptions options,
                                                std::shared_ptr<SessionReporter> reporter,
                                                CancelFlag cancel, WalkFunction walk,
                                                WalkInTurnsFunction in_turns = {});

// The matcher thread's loop, one iteration at a time. The matcher thread runs it to its end; when
// no thread could be created for it, the handle's owner runs its iterations in turns: then the
// work that does not end within a turn (parsing a long query, building the matches of a pass) is
// left for the next iterations.
class MatcherLoop {
 public:
  using Clock = SignalChannel::Clock;

  // `now` is the loop's clock (tests give it one of their own).
  MatcherLoop(std::shared_ptr<SessionState> state, SignalReceiver signals,
              std::unique_ptr<match::Matcher> matcher,
              std::function<Clock::time_point()> now = Clock::now);

  // One iteration: waits for a signal until the tick timer fires, but at most `idle`, and takes
  // it, or runs the processing pass when the timer has fired; then looks at the flags. Work left
  // when `until` has passed is taken up by the next iterations. False once the loop has ended
  // (`finish` follows).
  bool iterate(Clock::duration idle, Clock::time_point until = Clock::time_point::max());

  // When an iteration next has something to do, for an owner that runs them in turns: at once
  // when work was left or a signal waits, when the tick timer fires, soon while notices can come
  // from other threads (the walk, the end of a run on the workers); nothing while only the
  // owner's own requests can bring work.
  std::optional<Clock::time_point> due();

  // After the loop: the last completion, then the matcher goes (its workers end).
  void finish();

 private:
  // A processing pass whose matches are still being built.
  struct Pass {
    match::TickResult tick;
    FileSearchSnapshot snapshot;
    std::size_t count = 0;  // the matches of the ranking that the snapshot takes
    std::size_t built = 0;  // of which this many have been built
  };

  // False for Shutdown: the loop ends at once.
  bool take(WorkSignal s, Clock::time_point until);
  void go_on_with_update(Clock::time_point until);
  void begin_pass(Clock::time_point until);
  void go_on_with_pass(Clock::time_point until);
  void arm(Clock::time_point at);

  std::shared_ptr<SessionState> state_;
  SignalReceiver signals_;
  std::unique_ptr<match::Matcher> matcher_;
  std::function<Clock::time_point()> now_;
  std::optional<match::PatternUpdate> update_;  // a query being parsed
  std::optional<Pass> pass_;
  bool walk_complete_ = false;
  bool tick_pending_ = false;
  bool resuming_ = false;  // the pending tick only goes on with a run left unfinished
  bool running_ = false;   // the last pass left a run running
  Clock::time_point tick_at_{};
};

// The body of the matcher thread.
void matcher_worker(std::shared_ptr<SessionState> state, SignalReceiver signals,
                    std::unique_ptr<match::Matcher> matcher);

// One ranked match as a FileMatch, or nothing when its item or root cannot be found.
std::optional<FileMatch> build_file_match(const SessionState& state, const match::ItemStore& store,
                                          const match::Ranking& ranking, const match::Match& m);

}  // namespace pathsearch
