#include "path-search/src/lib/session.h"

#include <algorithm>
#include <chrono>

#include "common/platform/file_status.h"
#include "common/platform/spawn.h"
#include "path-search/src/lib/session_internals.h"
#include "path-search/src/lib/walk/overrides.h"
#include "path-search/src/lib/walk/root_match.h"

namespace pathsearch {
namespace {

using Clock = SignalChannel::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kIdleWake{100};    // the matcher thread wakes at least this often
constexpr milliseconds kNotifyDelay{10};  // a burst of item notices costs one pass, this late
constexpr milliseconds kTickWait{10};     // how long a pass waits for a running ranking

// The roots the walk visits: every root but those that hold a NUL byte. Such a text names no
// file (the system would read it only up to the NUL, which may name another folder), so it is
// treated as a missing root: nothing is stored for it. It stays among the session's roots, where
// no walked path can lie below it.
std::vector<std::string> walkable_roots(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  for (const std::string& root : roots) {
    if (root.find('\0') == std::string::npos) out.push_back(root);
  }
  return out;
}

// The walker's end of the item store: each batch is stored under one lock and followed by at
// most one Notify (none while an earlier one still waits for its pass).
class StoreInjector : public Injector {
 public:
  StoreInjector(std::shared_ptr<match::ItemStore> store, std::shared_ptr<SignalChannel> signals)
      : store_(std::move(store)), signals_(std::move(signals)) {}

  void push(const EntryBatch& batch) override {
    store_->push_batch(batch);
    signals_->notify_stored();
  }

 private:
  std::shared_ptr<match::ItemStore> store_;
  std::shared_ptr<SignalChannel> signals_;
};

bool flag_set(const CancelFlag& f) {
  return f->load(std::memory_order_relaxed);
}

}  // namespace

MatcherLoop::MatcherLoop(std::shared_ptr<SessionState> state, SignalReceiver signals,
                         std::unique_ptr<match::Matcher> matcher,
                         std::function<Clock::time_point()> now)
    : state_(std::move(state)),
      signals_(std::move(signals)),
      matcher_(std::move(matcher)),
      now_(std::move(now)) {}

bool MatcherLoop::iterate(Clock::duration idle, Clock::time_point until) {
  if (update_) {
    go_on_with_update(until);
  } else if (pass_) {
    go_on_with_pass(until);
  } else {
    const Clock::time_point now = now_();
    // A timer that is due goes first, so that a stream of item notices cannot hold passes off;
    // a pass that only goes on with an unfinished run gives way to a signal that waits.
    bool fire = tick_pending_ && tick_at_ <= now && !(resuming_ && signals_.has_signal());
    if (!fire) {
      const Clock::time_point wait_until =
          tick_pending_ ? std::min(tick_at_, now + idle) : now + idle;
      if (std::optional<WorkSignal> s = signals_.receive_until(wait_until)) {
        if (!take(std::move(*s), until)) return false;
      } else {
        fire = tick_pending_ && tick_at_ <= now_();
      }
    }
    if (fire) begin_pass(until);
  }
  return !flag_set(state_->cancelled) && !flag_set(state_->stopped);
}

std::optional<Clock::time_point> MatcherLoop::due() {
  if (update_ || pass_ || signals_.has_signal()) return now_();
  if (tick_pending_) return tick_at_;
  if (running_ || !walk_complete_) return now_() + kNotifyDelay;
  return std::nullopt;
}

void MatcherLoop::finish() {
  state_->reporter->on_complete();
  update_.reset();
  pass_.reset();
  matcher_.reset();
}

bool MatcherLoop::take(WorkSignal s, Clock::time_point until) {
  switch (s.kind) {
    case WorkSignal::Kind::Shutdown:
      return false;
    case WorkSignal::Kind::WalkComplete:
      walk_complete_ = true;
      if (!tick_pending_) arm(now_());
      break;
    case WorkSignal::Kind::Notify:
      if (!tick_pending_) arm(now_() + kNotifyDelay);
      break;
    case WorkSignal::Kind::UpdateQuery: {
      // An append when the new query extends the last one, byte for byte.
      const bool append = s.query.starts_with(matcher_->query());
      update_.emplace(matcher_->begin_update(std::move(s.query), append));
      go_on_with_update(until);
      break;
    }
  }
  return true;
}

void MatcherLoop::go_on_with_update(Clock::time_point until) {
  if (!update_->prepare(until)) return;
  matcher_->update_pattern(std::move(*update_));
  update_.reset();
  arm(now_());
}

void MatcherLoop::begin_pass(Clock::time_point until) {
  // Before the pass counts the items: batches stored from here on send a notice again.
  signals_.begin_pass();
  Pass pass;
  pass.tick = matcher_->tick(kTickWait);
  if (pass.tick.changed) {
    const match::Ranking& ranking = matcher_->ranking();
    pass.snapshot.query = matcher_->query();
    pass.snapshot.matched_count = ranking.matched;
    pass.snapshot.item_count = ranking.item_count;
    pass.snapshot.walk_complete = walk_complete_;
    pass.count = static_cast<std::size_t>(
        std::min<std::uint64_t>({ranking.matched, state_->options.limit, ranking.top.size()}));
    pass.snapshot.matches.reserve(pass.count);
  }
  pass_ = std::move(pass);
  go_on_with_pass(until);
}

void MatcherLoop::go_on_with_pass(Clock::time_point until) {
  Pass& pass = *pass_;
  // The first `count` matches of the ranking that can still be built, in ranking order: one that
  // cannot is left out and still counts.
  const match::Ranking& ranking = matcher_->ranking();
  while (pass.built < pass.count) {
    if (std::optional<FileMatch> fm =
            build_file_match(*state_, *matcher_->store(), ranking, ranking.top[pass.built++])) {
      pass.snapshot.matches.push_back(std::move(*fm));
    }
    if (pass.built < pass.count && now_() >= until) return;
  }
  if (pass.tick.changed) state_->reporter->on_update(pass.snapshot);
  if (walk_complete_ && !pass.tick.running) state_->reporter->on_complete();
  running_ = pass.tick.running;
  pass_.reset();
  tick_pending_ = false;
  resuming_ = false;
  // Without workers a run goes on only in a pass: the next one follows at once.
  if (running_ && matcher_->ranks_alone()) {
    arm(now_());
    resuming_ = true;
  }
}

void MatcherLoop::arm(Clock::time_point at) {
  tick_at_ = at;
  tick_pending_ = true;
  resuming_ = false;
}

// The work of the threads that could not be created, done by the handle's owner in turns.
struct InlineWork {
  WalkInTurns walk;                      // empty when the walk has its thread, or has ended
  std::unique_ptr<MatcherLoop> matcher;  // null when it has its thread, or has ended
};

FileSearchSession::FileSearchSession(std::shared_ptr<SessionState> state)
    : state_(std::move(state)) {}

FileSearchSession::FileSearchSession(FileSearchSession&& other) noexcept = default;

FileSearchSession::FileSearchSession(std::shared_ptr<SessionState> state,
                                     std::unique_ptr<InlineWork> inline_work)
    : state_(std::move(state)), inline_(std::move(inline_work)) {}

FileSearchSession& FileSearchSession::operator=(FileSearchSession&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
    inline_ = std::move(other.inline_);
  }
  return *this;
}

FileSearchSession::~FileSearchSession() {
  stop();
}

void FileSearchSession::stop() {
  if (!state_) return;
  state_->stopped->store(true, std::memory_order_relaxed);
  state_->signals->send({WorkSignal::Kind::Shutdown, {}});
  if (inline_) {
    inline_->walk = nullptr;  // the walk ends where it is
    if (inline_->matcher) inline_->matcher->finish();
    inline_.reset();
  }
  state_.reset();
}

void FileSearchSession::update_query(std::string_view query) {
  if (!state_) return;
  state_->signals->send({WorkSignal::Kind::UpdateQuery, std::string(query)});
}

std::optional<WorkClock::time_point> FileSearchSession::work_due() const {
  if (!inline_) return std::nullopt;
  if (inline_->walk) return Clock::now();
  if (inline_->matcher) return inline_->matcher->due();
  return std::nullopt;
}

void FileSearchSession::work(WorkClock::time_point until) {
  if (!inline_) return;
  InlineWork& w = *inline_;
  if (w.matcher) {
    // While the walk is done in turns too, the matcher has the first half of the turn.
    const Clock::time_point start = Clock::now();
    const Clock::time_point matcher_until = w.walk ? start + (until - start) / 2 : until;
    for (;;) {
      const std::optional<Clock::time_point> due = w.matcher->due();
      if (!due || *due > Clock::now()) break;
      if (!w.matcher->iterate(Clock::duration::zero(), matcher_until)) {
        w.matcher->finish();
        w.matcher.reset();
        break;
      }
      if (Clock::now() >= matcher_until) break;
    }
  }
  if (w.walk && w.walk(until)) w.walk = nullptr;
}

std::optional<FileMatch> build_file_match(const SessionState& state, const match::ItemStore& store,
                                          const match::Ranking& ranking, const match::Match& m) {
  const std::optional<match::ItemStore::Item> item = store.find(m.index);
  if (!item) return std::nullopt;
  std::optional<RootMatch> where = get_file_path(item->path, state.roots);
  if (!where) return std::nullopt;
  FileMatch fm;
  fm.score = m.score;
  if (state.options.compute_indices) {
    std::vector<std::uint32_t> indices;
    match::match_indices(*ranking.pattern, item->text, indices);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    fm.indices = std::move(indices);
  }
  fm.match_type =
      platform::is_folder(std::string(item->path)) ? MatchType::Directory : MatchType::File;
  fm.path = std::move(where->relative);
  fm.root = state.roots[where->root_index];
  return fm;
}

void matcher_worker(std::shared_ptr<SessionState> state, SignalReceiver signals,
                    std::unique_ptr<match::Matcher> matcher) {
  MatcherLoop loop(std::move(state), std::move(signals), std::move(matcher));
  while (loop.iterate(kIdleWake)) {
  }
  loop.finish();
}

common::Result<FileSearchSession> start_session(std::vector<std::string> roots,
                                                FileSearchOptions options,
                                                std::shared_ptr<SessionReporter> reporter,
                                                CancelFlag cancel, WalkFunction walk,
                                                WalkInTurnsFunction in_turns) {
  if (roots.empty()) return common::Failure("at least one search directory is required");
  std::shared_ptr<const OverrideSet> overrides;
  if (!options.exclude.empty()) {
    std::vector<std::string> globs;
    for (const std::string& pattern : options.exclude) globs.push_back("!" + pattern);
    auto built = build_override_set(roots.front(), globs);
    if (!built) return common::Failure(std::move(built).error());
    overrides = std::move(built).value();
  }

  CancelFlag cancelled = cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false);
  CancelFlag stopped = std::make_shared<std::atomic<bool>>(false);
  auto channel = std::make_shared<SignalChannel>();
  auto matcher = std::make_unique<match::Matcher>(
      options.threads, options.limit,
      [channel] {
        channel->send({WorkSignal::Kind::Notify, {}});
      },
      std::vector<std::shared_ptr<const std::atomic<bool>>>{cancelled, stopped});
  auto injector = std::make_shared<StoreInjector>(matcher->store(), channel);

  auto state = std::make_shared<SessionState>();
  state->roots = std::move(roots);
  state->cancelled = std::move(cancelled);
  state->stopped = std::move(stopped);
  state->reporter = std::move(reporter);
  state->signals = channel;
  state->options = std::move(options);

  // The matcher thread takes what it needs from here once it exists; when it cannot be created,
  // the handle's owner runs the matcher's loop in turns.
  struct Handover {
    SignalReceiver signals;
    std::unique_ptr<match::Matcher> matcher;
  };
  auto handover = std::make_shared<Handover>(Handover{SignalReceiver(channel), std::move(matcher)});
  std::optional<std::thread> matcher_thread = platform::try_spawn([state, handover] {
    matcher_worker(state, std::move(handover->signals), std::move(handover->matcher));
  });

  WalkSettings settings{walkable_roots(state->roots), state->options, state->cancelled,
                        state->stopped};
  std::function<void()> complete = [signals = state->signals] {
    signals->send({WorkSignal::Kind::WalkComplete, {}});
  };
  const auto walker = [state, walk, settings, overrides, injector, complete] {
    walk(settings, overrides, injector, complete);
  };
  std::optional<std::thread> walker_thread = platform::try_spawn(walker);

  auto work = std::make_unique<InlineWork>();
  if (!matcher_thread) {
    work->matcher = std::make_unique<MatcherLoop>(state, std::move(handover->signals),
                                                  std::move(handover->matcher));
  }
  if (!walker_thread) {
    if (in_turns) {
      work->walk = in_turns(settings, overrides, injector, complete);
    } else {
      work->walk = [walker](Clock::time_point) {
        walker();
        return true;
      };
    }
  }
  if (matcher_thread) matcher_thread->detach();
  if (walker_thread) walker_thread->detach();

  if (matcher_thread && walker_thread) return FileSearchSession(std::move(state));
  return FileSearchSession(std::move(state), std::move(work));
}

common::Result<FileSearchSession> create_session(std::vector<std::string> roots,
                                                 FileSearchOptions options,
                                                 std::shared_ptr<SessionReporter> reporter,
                                                 CancelFlag cancel) {
  return start_session(
      std::move(roots), std::move(options), std::move(reporter), std::move(cancel), walker_worker,
      [](WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
         std::shared_ptr<Injector> injector, std::function<void()> on_complete) -> WalkInTurns {
        auto walk = std::make_shared<SteppedWalk>(std::move(settings), std::move(overrides),
                                                  std::move(injector), std::move(on_complete));
        return [walk](WorkClock::time_point until) { return walk->step(until); };
      });
}

}  // namespace pathsearch
