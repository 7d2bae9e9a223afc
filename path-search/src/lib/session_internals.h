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

// The body of the matcher thread.
void matcher_worker(std::shared_ptr<SessionState> state, SignalReceiver signals,
                    std::unique_ptr<match::Matcher> matcher);

// The first `n` matches of the current ranking that can still be built, in ranking order.
std::vector<FileMatch> collect_file_matches(const SessionState& state,
                                            const match::Matcher& matcher, std::size_t n);

// One ranked match as a FileMatch, or nothing when its item or root cannot be found.
std::optional<FileMatch> build_file_match(const SessionState& state, const match::ItemStore& store,
                                          const match::Ranking& ranking, const match::Match& m);

}  // namespace pathsearch
