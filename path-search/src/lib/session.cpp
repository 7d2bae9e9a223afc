#include "path-search/src/lib/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "path-search/src/lib/session_internals.h"
#include "path-search/src/lib/spawn.h"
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
    thread_local std::vector<match::ItemStore::NewItem> items;
    items.clear();
    for (const EntryBatch::Entry& e : batch.entries()) {
      if (e.ascii) {
        items.push_back({batch.path(e), true, batch.ascii_text(e), {}});
      } else {
        items.push_back({batch.path(e), false, {}, batch.units(e)});
      }
    }
    store_->push_batch(items);
    signals_->notify_stored();
  }

 private:
  std::shared_ptr<match::ItemStore> store_;
  std::shared_ptr<SignalChannel> signals_;
};

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool flag_set(const CancelFlag& f) {
  return f->load(std::memory_order_relaxed);
}

// The processing pass of the matcher thread. Returns whether a ranking is still running.
bool processing_pass(const SessionState& state, match::Matcher& matcher, const std::string& query,
                     bool walk_complete) {
  const match::TickResult t = matcher.tick(kTickWait);
  if (t.changed) {
    const match::Ranking& ranking = matcher.ranking();
    FileSearchSnapshot snapshot;
    snapshot.query = query;
    snapshot.matches = collect_file_matches(
        state, matcher,
        static_cast<std::size_t>(std::min<std::uint64_t>(ranking.matched, state.options.limit)));
    snapshot.matched_count = ranking.matched;
    snapshot.item_count = ranking.item_count;
    snapshot.walk_complete = walk_complete;
    state.reporter->on_update(snapshot);
  }
  if (walk_complete && !t.running) state.reporter->on_complete();
  return t.running;
}

// Hands a new query to the matcher: an append when it extends the last one, byte for byte.
void apply_query(match::Matcher& matcher, std::string& last_query, std::string query) {
  matcher.update_pattern(query, query.starts_with(last_query));
  last_query = std::move(query);
}

}  // namespace

// The matcher's work when no thread could be created for it: the handle's owner drives it.
struct InlineMatcher {
  SignalReceiver signals;
  std::unique_ptr<match::Matcher> matcher;
  std::string last_query;
  bool walk_complete = false;
};

namespace {

// Takes every signal waiting, then runs passes until no ranking is left running, so that the
// session reports what its threads would have. At the end (Shutdown, or a flag set) it makes the
// matcher thread's last report and drops the matcher.
void drive_inline(const SessionState& state, InlineMatcher& m) {
  if (!m.matcher) return;
  bool pass = false;
  bool end = false;
  while (!end) {
    std::optional<WorkSignal> s = m.signals.receive_until(Clock::now());
    if (!s) break;
    switch (s->kind) {
      case WorkSignal::Kind::Shutdown:
        end = true;
        break;
      case WorkSignal::Kind::WalkComplete:
        m.walk_complete = true;
        pass = true;
        break;
      case WorkSignal::Kind::Notify:
        pass = true;
        break;
      case WorkSignal::Kind::UpdateQuery:
        apply_query(*m.matcher, m.last_query, std::move(s->query));
        pass = true;
        break;
    }
  }
  while (pass && !end) pass = processing_pass(state, *m.matcher, m.last_query, m.walk_complete);
  if (end || flag_set(state.cancelled) || flag_set(state.stopped)) {
    state.reporter->on_complete();
    m.matcher.reset();
  }
}

}  // namespace

FileSearchSession::FileSearchSession(std::shared_ptr<SessionState> state)
    : state_(std::move(state)) {}

FileSearchSession::FileSearchSession(FileSearchSession&& other) noexcept = default;

FileSearchSession::FileSearchSession(std::shared_ptr<SessionState> state,
                                     std::unique_ptr<InlineMatcher> inline_matcher)
    : state_(std::move(state)), inline_(std::move(inline_matcher)) {
  if (inline_) drive_inline(*state_, *inline_);  // reports the walk, done by now
}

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
    drive_inline(*state_, *inline_);
    inline_.reset();
  }
  state_.reset();
}

void FileSearchSession::update_query(std::string_view query) {
  if (!state_) return;
  state_->signals->send({WorkSignal::Kind::UpdateQuery, std::string(query)});
  if (inline_) drive_inline(*state_, *inline_);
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
  fm.match_type = is_directory(std::string(item->path)) ? MatchType::Directory : MatchType::File;
  fm.path = std::move(where->relative);
  fm.root = state.roots[where->root_index];
  return fm;
}

std::vector<FileMatch> collect_file_matches(const SessionState& state,
                                            const match::Matcher& matcher, std::size_t n) {
  const match::Ranking& ranking = matcher.ranking();
  std::vector<FileMatch> out;
  n = std::min(n, ranking.top.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto fm = build_file_match(state, *matcher.store(), ranking, ranking.top[i])) {
      out.push_back(std::move(*fm));
    }
  }
  return out;
}

void matcher_worker(std::shared_ptr<SessionState> state, SignalReceiver signals,
                    std::unique_ptr<match::Matcher> matcher) {
  std::string last_query;
  bool walk_complete = false;
  bool tick_pending = false;
  Clock::time_point tick_at{};

  for (;;) {
    const Clock::time_point now = Clock::now();
    // A timer that is due goes first, so that a stream of item notices cannot hold passes off.
    bool fire = tick_pending && tick_at <= now;
    if (!fire) {
      const Clock::time_point until =
          tick_pending ? std::min(tick_at, now + kIdleWake) : now + kIdleWake;
      if (std::optional<WorkSignal> s = signals.receive_until(until)) {
        switch (s->kind) {
          case WorkSignal::Kind::Shutdown:
            goto done;
          case WorkSignal::Kind::WalkComplete:
            walk_complete = true;
            if (!tick_pending) {
              tick_at = Clock::now();
              tick_pending = true;
            }
            break;
          case WorkSignal::Kind::Notify:
            if (!tick_pending) {
              tick_at = Clock::now() + kNotifyDelay;
              tick_pending = true;
            }
            break;
          case WorkSignal::Kind::UpdateQuery:
            apply_query(*matcher, last_query, std::move(s->query));
            tick_at = Clock::now();
            tick_pending = true;
            break;
        }
      } else {
        fire = tick_pending && tick_at <= Clock::now();
      }
    }
    if (fire) {
      // Before the pass counts the items: batches stored from here on send a notice again.
      signals.begin_pass();
      processing_pass(*state, *matcher, last_query, walk_complete);
      tick_pending = false;
    }
    if (flag_set(state->cancelled) || flag_set(state->stopped)) break;
  }
done:
  state->reporter->on_complete();
  matcher.reset();  // ends the worker threads
}

CreateSessionResult start_session(std::vector<std::string> roots, FileSearchOptions options,
                                  std::shared_ptr<SessionReporter> reporter, CancelFlag cancel,
                                  WalkFunction walk) {
  CreateSessionResult result;
  if (roots.empty()) {
    result.error = "at least one search directory is required";
    return result;
  }
  std::shared_ptr<const OverrideSet> overrides;
  if (!options.exclude.empty()) {
    std::vector<std::string> globs;
    for (const std::string& pattern : options.exclude) globs.push_back("!" + pattern);
    OverrideBuild built = build_override_set(roots.front(), globs);
    if (!built.set) {
      result.error = std::move(built.error);
      return result;
    }
    overrides = std::move(built.set);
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
  // all of it stays with the handle, whose owner does the matcher's work.
  auto handover = std::make_shared<InlineMatcher>(
      InlineMatcher{SignalReceiver(channel), std::move(matcher), "", false});
  std::optional<std::thread> matcher_thread = try_spawn([state, handover] {
    matcher_worker(state, std::move(handover->signals), std::move(handover->matcher));
  });

  WalkSettings settings{walkable_roots(state->roots), state->options, state->cancelled,
                        state->stopped};
  const auto walker = [state, walk, settings, overrides, injector] {
    std::shared_ptr<SignalChannel> signals = state->signals;
    walk(settings, overrides, injector, [signals] {
      signals->send({WorkSignal::Kind::WalkComplete, {}});
    });
  };
  // Without a walker thread the caller walks; so it does without a matcher thread, whose work it
  // takes up only once the walk has ended.
  std::optional<std::thread> walker_thread;
  if (matcher_thread) walker_thread = try_spawn(walker);
  if (!walker_thread) walker();
  if (matcher_thread) matcher_thread->detach();
  if (walker_thread) walker_thread->detach();

  if (matcher_thread) {
    result.session.emplace(std::move(state));
  } else {
    result.session.emplace(std::move(state), std::make_unique<InlineMatcher>(std::move(*handover)));
  }
  return result;
}

CreateSessionResult create_session(std::vector<std::string> roots, FileSearchOptions options,
                                   std::shared_ptr<SessionReporter> reporter, CancelFlag cancel) {
  return start_session(std::move(roots), std::move(options), std::move(reporter), std::move(cancel),
                       walker_worker);
}

}  // namespace pathsearch
