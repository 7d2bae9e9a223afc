#include "path-search/src/lib/match/matcher.h"

#include <algorithm>

#include "common/platform/spawn.h"
#include "path-search/src/lib/match/score.h"

namespace pathsearch::match {

namespace {
constexpr std::uint32_t kUnitItems = 8192;  // items (or candidates) per unit of work
// Work between two looks at whether a run is still wanted, in item-atom pairs: with a query of
// many atoms a worker looks after every few items, so that a stop or a new query is not kept
// waiting for a whole unit.
constexpr std::uint64_t kWorkPerCheck = std::uint64_t{1} << 16;
}  // namespace

// One slice of a run's work: either stored items [begin, end) or the candidates
// (*list)[begin, end) of an earlier ranking, re-scored.
struct Unit {
  const std::vector<std::uint32_t>* list = nullptr;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

struct Run {
  std::shared_ptr<const Pattern> pattern;
  std::uint32_t max_score = 0;        // of `pattern`
  std::atomic<std::uint64_t> bar{0};  // see LocalBest
  std::uint64_t pattern_seq = 0;
  std::uint32_t item_count = 0;
  std::size_t sort_limit = 0;
  const ItemStore* store = nullptr;
  // Rankings whose lists the units point into (kept alive for the run), and, for a run that only
  // adds new items under an unchanged pattern, the ranking whose matches it keeps as they are.
  std::shared_ptr<const Ranking> source;
  bool keep_source = false;
  std::vector<Unit> units;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancelled{false};
  // The matcher's stop flags: once one is set, the run is cancelled.
  const std::vector<std::shared_ptr<const std::atomic<bool>>>* stop_flags = nullptr;

  locks::Mutex mu;
  int joined GUARDED_BY(mu) = 0;
  int left GUARDED_BY(mu) = 0;
  bool sealed GUARDED_BY(mu) = false;
  // Added to under `mu` until the run is sealed; then completed by the worker that sealed it,
  // and read by the owner once that worker has told the matcher.
  std::shared_ptr<Ranking> result = std::make_shared<Ranking>();
};

namespace {

// Whether the run is no longer wanted: cancelled, or one of the stop flags set (which cancels it).
bool abandoned(Run& run) {
  if (run.cancelled.load(std::memory_order_relaxed)) return true;
  for (const auto& flag : *run.stop_flags) {
    if (flag->load(std::memory_order_relaxed)) {
      run.cancelled.store(true, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

// A match's place in the ranking order without its index, as one number: the larger ranks first.
std::uint64_t rank_key(std::uint32_t score, std::uint32_t len) {
  return (std::uint64_t{score} << 32) | (UINT32_MAX - len);
}

// The best matches one worker has seen, at most `limit`, kept as a heap whose front ranks last.
// Once full, the heap publishes its front's rank to `bar`, the best such rank of all the run's
// workers: a match that ranks below it is behind `limit` matches already found, whoever found
// them, and cannot be among the run's best.
class LocalBest {
 public:
  LocalBest(std::size_t limit, std::atomic<std::uint64_t>& bar) : limit_(limit), bar_(bar) {
    heap_.reserve(limit);
  }

  // Whether `m` would be kept.
  bool admits(const Match& m) const {
    if (rank_key(m.score, m.len) < bar_.load(std::memory_order_relaxed)) return false;
    if (heap_.size() < limit_) return true;
    return limit_ > 0 && ranks_before(m, heap_.front());
  }
  // The least score at which the item `index` of length `len` would be kept: admits() holds for
  // it and every higher score, and for no lower one. Above every score when none would be kept.
  std::uint64_t least_kept(std::uint32_t len, std::uint32_t index) const {
    if (limit_ == 0) return kNoScore;
    std::uint64_t least = 0;
    if (const std::uint64_t bar = bar_.load(std::memory_order_relaxed); bar != 0) {
      // rank_key(score, len) >= bar: a higher score, or the bar's score at no greater length.
      const auto bar_score = static_cast<std::uint32_t>(bar >> 32);
      least = std::uint64_t{bar_score} + (rank_key(bar_score, len) < bar);
    }
    if (heap_.size() == limit_) {
      const Match& front = heap_.front();
      least = std::max<std::uint64_t>(
          least, std::uint64_t{front.score} + !ranks_before({front.score, len, index}, front));
    }
    return least;
  }
  static constexpr std::uint64_t kNoScore = std::uint64_t{UINT32_MAX} + 1;

  void add(const Match& m) {
    if (!admits(m)) return;
    if (heap_.size() == limit_) {
      std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
      heap_.back() = m;
    } else {
      heap_.push_back(m);
    }
    std::push_heap(heap_.begin(), heap_.end(), ranks_before);
    if (heap_.size() == limit_) raise_bar(rank_key(heap_.front().score, heap_.front().len));
  }
  // The kept matches in ranking order.
  std::vector<Match> take() {
    std::sort_heap(heap_.begin(), heap_.end(), ranks_before);
    return std::move(heap_);
  }

 private:
  void raise_bar(std::uint64_t key) {
    std::uint64_t seen = bar_.load(std::memory_order_relaxed);
    while (key > seen && !bar_.compare_exchange_weak(seen, key, std::memory_order_relaxed)) {
    }
  }

  std::size_t limit_;
  std::atomic<std::uint64_t>& bar_;
  std::vector<Match> heap_;
};

// Whether a worker computes an item's own bound before scoring it. The bound costs a pass over
// the text and pays only when it spares enough scoring: when fewer than one in kPaysWhen of a
// stretch of kTrial bounds left their item unscored, the worker scores without bounds for a
// while, a stretch that doubles each time the bound fails again (up to kMaxPause items), and then
// tries again. Leaving the bound out never changes a result: an item the bound would reject is
// scored and rejected by its score, which the bound does not undercut.
class BoundUse {
 public:
  bool wanted() {
    if (pause_ == 0) return true;
    --pause_;
    return false;
  }
  void count(bool rejected) {
    rejected_ += rejected;
    if (++tried_ < kTrial) return;
    if (rejected_ * kPaysWhen < tried_) {
      pause_ = next_pause_;
      next_pause_ = std::min(next_pause_ * 2, kMaxPause);
    } else {
      next_pause_ = kFirstPause;
    }
    tried_ = rejected_ = 0;
  }

 private:
  static constexpr std::uint32_t kTrial = 64;
  static constexpr std::uint32_t kPaysWhen = 8;
  static constexpr std::uint32_t kFirstPause = 512;
  static constexpr std::uint32_t kMaxPause = 8192;
  std::uint32_t tried_ = 0, rejected_ = 0, pause_ = 0, next_pause_ = kFirstPause;
};

// Tests one unit's items, adding the matching ones to `out` and the best matches to `best`, and
// counts the items tested in `scored`. False when the run was found abandoned on the way; `out`
// is then of no use.
bool score_unit(Run& run, const Unit& u, std::vector<std::uint32_t>& out, LocalBest& best,
                BoundUse& bound_use, std::atomic<std::uint64_t>& scored) {
  const Pattern& p = *run.pattern;
  const bool everything = p.empty();
  const std::uint64_t work_per_item = p.atoms.size() + 1;
  std::uint64_t work = 0;
  std::uint64_t items = 0;
  for (std::uint32_t k = u.begin; k < u.end; ++k) {
    if ((work += work_per_item) >= kWorkPerCheck) {
      work = 0;
      scored.fetch_add(items, std::memory_order_relaxed);
      items = 0;
      if (abandoned(run)) return false;
    }
    ++items;
    const std::uint32_t index = u.list ? (*u.list)[k] : k;
    const ItemStore::Item item = run.store->get(index);
    if (everything) {
      out.push_back(index);
      best.add({0, item.text.len, index});
      continue;
    }
    if ((p.mask & ~item.text.mask) != 0) continue;
    // Scored only when it matches and its bound could place it among the best: the pattern's
    // ceiling first, which costs nothing, then the item's own bound where that pays. The scoring
    // itself stops once the item cannot reach the least score that would be kept.
    const std::uint64_t least = best.least_kept(item.text.len, index);
    if (!matches_item(p, item.text, &run.cancelled)) continue;
    out.push_back(index);
    if (least > run.max_score) continue;
    if (bound_use.wanted()) {
      const bool rejected = least > score_bound(p, item.text);
      bound_use.count(rejected);
      if (rejected) continue;
    }
    if (auto s = score_item(p, item.text, &run.cancelled, static_cast<std::uint32_t>(least))) {
      best.add({*s, item.text.len, index});
    }
  }
  scored.fetch_add(items, std::memory_order_relaxed);
  return true;
}

// Keeps the best `limit` of `v` at its front, sorted, and returns them.
std::vector<Match> best_of(std::vector<Match>& v, std::size_t limit) {
  const std::size_t n = std::min(limit, v.size());
  std::partial_sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end(), ranks_before);
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)};
}

void add_units(std::vector<Unit>& units, const std::vector<std::uint32_t>* list,
               std::uint32_t begin, std::uint32_t end, std::uint32_t size) {
  for (std::uint32_t b = begin; b < end; b += std::min(size, end - b)) {
    units.push_back({list, b, b + std::min(size, end - b)});
  }
}

// Items per unit for a matcher that ranks on its owner's thread: that thread can leave a run only
// between units, so a unit holds about as much work as a run does between two looks at whether it
// is still wanted.
std::uint32_t unit_items_alone(const Pattern& p) {
  const std::uint64_t items = kWorkPerCheck / (p.atoms.size() + 1);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(items, 1, kUnitItems));
}

}  // namespace

Matcher::Matcher(std::size_t threads, std::size_t sort_limit, std::function<void()> notify,
                 std::vector<std::shared_ptr<const std::atomic<bool>>> stop_flags)
    : sort_limit_(sort_limit), notify_(std::move(notify)), stop_flags_(std::move(stop_flags)) {
  auto empty = std::make_shared<Ranking>();
  empty->pattern = std::make_shared<Pattern>();
  current_ = empty;
  pattern_ = empty->pattern;
  const std::size_t n = std::max<std::size_t>(threads, 1);
  workers_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::thread> worker = platform::try_spawn([this] { worker_loop(); });
    if (!worker) break;  // rank with the workers there are; with none, tick ranks by itself
    workers_.push_back(std::move(*worker));
  }
}

Matcher::~Matcher() {
  {
    locks::MutexLock lock(mu_);
    if (active_) active_->cancelled.store(true, std::memory_order_relaxed);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

PatternUpdate Matcher::begin_update(std::string query, bool append) const {
  // Where the previous query ends the new one must begin a grapheme cluster for the extension to
  // narrow: the parse of the new query finds out on its way.
  std::optional<std::size_t> probe;
  if (append && !last_query_.empty() && query.size() > last_query_.size()) {
    probe = last_query_.size();
  }
  return PatternUpdate(std::make_unique<PatternUpdate::State>(std::move(query), append, probe));
}

void Matcher::update_pattern(PatternUpdate update) {
  PatternUpdate::State& u = *update.state_;
  const bool continues_cluster = !last_query_.empty() && u.query.size() > last_query_.size() &&
                                 !u.parser.cluster_begins_at_probe();
  const bool narrows = u.append && extension_narrows(last_query_, *pattern_, continues_cluster);
  pattern_ = std::make_shared<Pattern>(u.parser.take());
  ++pattern_seq_;
  if (!narrows) last_break_seq_ = pattern_seq_;
  last_query_ = std::move(u.query);
  pattern_dirty_ = true;
}

void Matcher::update_pattern(std::string_view query, bool append) {
  PatternUpdate update = begin_update(std::string(query), append);
  update.prepare(std::chrono::steady_clock::time_point::max());
  update_pattern(std::move(update));
}

void Matcher::start_run() {
  auto run = std::make_shared<Run>();
  run->pattern = pattern_;
  run->max_score = max_score(*pattern_);
  run->pattern_seq = pattern_seq_;
  run->item_count = store_->count();
  run->sort_limit = sort_limit_;
  run->store = store_.get();
  run->stop_flags = &stop_flags_;
  run->source = current_;
  const Ranking& cur = *current_;
  const std::uint32_t unit = ranks_alone() ? unit_items_alone(*pattern_) : kUnitItems;
  std::uint32_t first_new = 0;
  if (cur.pattern_seq == pattern_seq_) {
    run->keep_source = true;  // same pattern: only the new items need scoring
    first_new = cur.item_count;
  } else if (last_break_seq_ <= cur.pattern_seq) {
    for (const MatchList& part : cur.parts) {
      add_units(run->units, part.get(), 0, static_cast<std::uint32_t>(part->size()), unit);
    }
    first_new = cur.item_count;
  }
  add_units(run->units, nullptr, first_new, run->item_count, unit);
  last_started_count_ = run->item_count;
  active_ = std::move(run);
  active_finished_ = false;
  ++generation_;
  work_cv_.notify_all();
}

void Matcher::collect() {
  if (!active_->cancelled.load(std::memory_order_relaxed)) current_ = active_->result;
  active_.reset();
  active_finished_ = false;
}

bool Matcher::ends_within(locks::MutexLock& lock, std::chrono::milliseconds wait) {
  if (!ranks_alone()) {
    return lock.wait_for(run_cv_, wait, [this]() REQUIRES(mu_) { return active_finished_; });
  }
  const std::shared_ptr<Run> run = active_;
  lock.without([&] { work_on(run, std::chrono::steady_clock::now() + wait); });
  return active_finished_;
}

TickResult Matcher::tick(std::chrono::milliseconds wait) {
  TickResult r;
  locks::MutexLock lock(mu_);
  if (pattern_dirty_) {
    pattern_dirty_ = false;
    if (active_) {
      if (!active_finished_) active_->cancelled.store(true, std::memory_order_relaxed);
      // Without workers nobody else is inside the run: it ends as soon as this thread leaves it.
      if (ranks_alone()) ends_within(lock, std::chrono::milliseconds(0));
      lock.wait(run_cv_, [this]() REQUIRES(mu_) { return active_finished_; });
      collect();
      r.changed = true;
    }
    start_run();
    if (ends_within(lock, wait)) {
      collect();
      r.changed = true;
      if (store_->count() > last_started_count_) {
        start_run();
        if (ranks_alone() && ends_within(lock, wait)) collect();
      }
    }
  } else {
    if (active_ && !ends_within(lock, wait)) {
      if (!ranks_alone()) notify_on_end_ = true;
      r.running = true;
      return r;
    }
    if (active_) {
      collect();
      r.changed = true;
    }
    if (store_->count() > last_started_count_) {
      start_run();
      if (ranks_alone() && ends_within(lock, wait)) {
        collect();
        r.changed = true;
      }
    }
  }
  r.running = active_ != nullptr;
  if (r.running && !ranks_alone()) notify_on_end_ = true;
  return r;
}

void Matcher::worker_loop() {
  std::uint64_t seen = 0;
  for (;;) {
    std::shared_ptr<Run> run;
    {
      locks::MutexLock lock(mu_);
      lock.wait(work_cv_, [&]() REQUIRES(mu_) { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      run = active_;
    }
    if (run) work_on(run);
  }
}

void Matcher::work_on(const std::shared_ptr<Run>& run,
                      std::chrono::steady_clock::time_point until) {
  {
    locks::MutexLock lock(run->mu);
    if (run->sealed) return;
    ++run->joined;
  }
  std::vector<std::uint32_t> local;
  LocalBest best(run->sort_limit, run->bar);
  BoundUse bound_use;
  for (;;) {
    if (run->cancelled.load(std::memory_order_relaxed)) break;
    const std::size_t u = run->next.fetch_add(1, std::memory_order_relaxed);
    if (u >= run->units.size()) break;
    if (!score_unit(*run, run->units[u], local, best, bound_use, scored_)) break;
    if (until != std::chrono::steady_clock::time_point::max() &&
        std::chrono::steady_clock::now() >= until) {
      break;
    }
  }
  std::vector<Match> top = best.take();
  bool last = false;
  {
    locks::MutexLock lock(run->mu);
    Ranking& res = *run->result;
    res.matched += local.size();
    if (!local.empty())
      res.parts.push_back(std::make_shared<const std::vector<std::uint32_t>>(std::move(local)));
    res.top.insert(res.top.end(), top.begin(), top.end());
    // A run ranked in many turns adds the best of each: keep only the best of them all.
    if (res.top.size() > 4 * run->sort_limit) res.top = best_of(res.top, run->sort_limit);
    ++run->left;
    // The last to leave completes the run, unless it left in the middle (its turn was over).
    const bool over = run->cancelled.load(std::memory_order_relaxed) ||
                      run->next.load(std::memory_order_relaxed) >= run->units.size();
    last = run->left == run->joined && over;
    if (last) run->sealed = true;
  }
  if (last) run_finished(run);
}

// The last worker out completes the ranking: adds the kept matches and orders the best.
void Matcher::run_finished(const std::shared_ptr<Run>& run) {
  Ranking& res = *run->result;
  res.pattern = run->pattern;
  res.pattern_seq = run->pattern_seq;
  res.item_count = run->item_count;
  if (run->keep_source) {
    const Ranking& src = *run->source;
    res.matched += src.matched;
    res.parts.insert(res.parts.end(), src.parts.begin(), src.parts.end());
    res.top.insert(res.top.end(), src.top.begin(), src.top.end());
  }
  res.top = best_of(res.top, run->sort_limit);
  run->source.reset();
  bool notify = false;
  {
    locks::MutexLock lock(mu_);
    if (active_ == run) {
      active_finished_ = true;
      notify = notify_on_end_;
      notify_on_end_ = false;
    }
  }
  run_cv_.notify_all();
  if (notify && notify_) notify_();
}

}  // namespace pathsearch::match
