// The fuzzy matcher: an item store, a pattern, and a pool of worker threads that rank the stored
// items against the pattern in background runs.
//
// The owner (one thread) changes the pattern and calls `tick` to collect finished runs and start
// new ones; it ranks by itself only when no worker could be created, a slice per tick. A run tests
// its share of items on every worker and keeps every matching item (unordered) plus the best
// `sort_limit` matches in ranking order: score descending, then the shorter matcher text, then the
// item stored earlier. Only items that could enter a worker's best so far are scored: the others
// (an item whose length and index would rank it behind them even with the highest score the pattern
// allows) are only tested for a match.
//
// Runs are incremental where that gives the same result as ranking everything again:
// - items stored since the last run are scored on their own when the pattern has not changed;
// - when a new query extends the previous one (the append hint) only the previous matches are
//   re-scored, unless some change since the current ranking's pattern could widen the set of
//   matches (see `extension_narrows`).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/locks/mutex.h"
#include "path-search/src/lib/match/item_store.h"
#include "path-search/src/lib/match/pattern.h"

namespace pathsearch::match {

struct Match {
  std::uint32_t score = 0;
  std::uint32_t len = 0;  // matcher-text units of the item
  std::uint32_t index = 0;
  bool operator==(const Match&) const = default;
};

// The ranking order: true when `a` comes before `b`.
inline bool ranks_before(const Match& a, const Match& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.len != b.len) return a.len < b.len;
  return a.index < b.index;
}

// The indices of matching items.
using MatchList = std::shared_ptr<const std::vector<std::uint32_t>>;

// The outcome of a ranking run.
struct Ranking {
  std::shared_ptr<const Pattern> pattern;
  std::uint64_t pattern_seq = 0;  // which pattern update produced `pattern`
  std::uint32_t item_count = 0;   // the run covered the items [0, item_count)
  std::uint64_t matched = 0;
  std::vector<MatchList> parts;  // every matching item, in no particular order
  std::vector<Match> top;        // the best min(matched, sort_limit), in ranking order
};

struct TickResult {
  bool changed = false;
  bool running = false;
};

struct Run;

// A change of the matcher's pattern to a new query, prepared a stretch at a time before it is put
// in force, so that a long query is not parsed in one go (Matcher::begin_update).
class PatternUpdate {
 public:
  // Prepares until it is ready (true) or `until` has passed (false: call again).
  bool prepare(std::chrono::steady_clock::time_point until) { return state_->parser.step(until); }

 private:
  friend class Matcher;
  struct State {
    State(std::string q, bool a, std::optional<std::size_t> probe)
        : query(std::move(q)), append(a), parser(query, probe) {}
    std::string query;
    bool append;
    PatternParser parser;  // reads `query` in place
  };
  explicit PatternUpdate(std::unique_ptr<State> state) : state_(std::move(state)) {}
  std::unique_ptr<State> state_;
};

class Matcher {
 public:
  // Starts `threads` workers (at least one is asked for; when none can be created, tick ranks on
  // its caller's thread). `notify` is called, from a worker, when a run ends that a tick left
  // running. Once one of `stop_flags` is set, runs are cancelled within a short stretch of work.
  Matcher(std::size_t threads, std::size_t sort_limit, std::function<void()> notify,
          std::vector<std::shared_ptr<const std::atomic<bool>>> stop_flags = {});
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;
  ~Matcher();  // cancels any run and ends the workers

  const std::shared_ptr<ItemStore>& store() const { return store_; }

  // Re-parses the pattern from `query`. `append` tells that `query` extends the previous query.
  void update_pattern(std::string_view query, bool append);
  // The same in two parts: the update is prepared first, then put in force. The updates are put
  // in force in the order they were begun, each before the next is begun.
  PatternUpdate begin_update(std::string query, bool append) const;
  void update_pattern(PatternUpdate update);

  // The query of the pattern in force.
  const std::string& query() const { return last_query_; }

  // One processing pass: collects a run that has ended, starts the runs needed, waits at most
  // `wait` for the ranking (except for a cancelled run after a pattern change, which is waited
  // for until it stops).
  // Without workers the pass ranks for about `wait` instead: a run it leaves running goes on only
  // at the next tick, and no notice announces its end.
  TickResult tick(std::chrono::milliseconds wait);

  // Whether the ranking is done on tick's caller's thread (no worker could be created).
  bool ranks_alone() const { return workers_.empty(); }

  // The current ranking (the last run collected that was not cancelled).
  const Ranking& ranking() const { return *current_; }

 private:
  // What tests read of the matcher's work (matcher_for_tests.h).
  friend struct MatcherForTests;

  void start_run() REQUIRES(mu_);
  void collect() REQUIRES(mu_);
  // Whether the active run ends within `wait` (`lock` holds mu_, which is let go meanwhile): the
  // workers are waited for, or without workers this thread ranks for that long.
  bool ends_within(locks::MutexLock& lock, std::chrono::milliseconds wait) REQUIRES(mu_);
  void worker_loop();
  // Scores units of `run` until none is left, the run is abandoned or `until` has passed; the
  // last to leave a run with no unit left completes it.
  void work_on(const std::shared_ptr<Run>& run, std::chrono::steady_clock::time_point until =
                                                    std::chrono::steady_clock::time_point::max());
  void run_finished(const std::shared_ptr<Run>& run);

  std::shared_ptr<ItemStore> store_ = std::make_shared<ItemStore>();
  std::size_t sort_limit_;
  std::function<void()> notify_;
  std::vector<std::shared_ptr<const std::atomic<bool>>> stop_flags_;
  // Items scored by all runs so far, counted at the runs' looks at whether they are still wanted.
  std::atomic<std::uint64_t> scored_{0};

  // Owner-thread state.
  std::shared_ptr<const Ranking> current_;
  std::shared_ptr<const Pattern> pattern_;
  std::uint64_t pattern_seq_ = 0;
  std::uint64_t last_break_seq_ = 0;  // the latest update after which an append run is unsafe
  std::string last_query_;
  bool pattern_dirty_ = false;
  std::uint32_t last_started_count_ = 0;

  // Shared with the workers.
  locks::Mutex mu_;
  std::condition_variable run_cv_;   // a run ended
  std::condition_variable work_cv_;  // a run was posted, or stop
  std::shared_ptr<Run> active_ GUARDED_BY(mu_);
  bool active_finished_ GUARDED_BY(mu_) = false;
  bool notify_on_end_ GUARDED_BY(mu_) = false;
  std::uint64_t generation_ GUARDED_BY(mu_) = 0;
  bool stop_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> workers_;
};

}  // namespace pathsearch::match
