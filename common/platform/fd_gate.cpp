#include "common/platform/fd_gate.h"

#include <atomic>
#include <condition_variable>

#include "common/locks/mutex.h"
#include "common/platform/fd_gate_for_tests.h"

namespace platform {
namespace {

// The gate's state. The counters are read without the lock on the way in and out of every open;
// the lock is taken only to wait and to wake waiters, and to take and give back the wait permit.
// All atomics are sequentially consistent: a waiter counts itself and then reads the counters, a
// closer changes the counters and then reads the number of waiters, so one of the two always sees
// the other.
struct Gate {
  std::atomic<long> held{0};  // gated descriptors open, or being opened
  std::atomic<unsigned long long> closes{0};
  std::atomic<long> waiting{0};
  std::atomic<long> permit_waits_holding{0};  // what the permit's holder holds while it waits
  locks::Mutex mutex;
  std::condition_variable changed;
  bool permit_taken GUARDED_BY(mutex) = false;
  std::condition_variable permit_given_back;

  void wake_all() EXCLUDES(mutex) {
    locks::MutexLock lock(mutex);
    changed.notify_all();
  }
};

// Never destroyed: threads that outlive static destruction may still close descriptors.
Gate& gate() {
  static Gate* const instance = new Gate;
  return *instance;
}

thread_local long held_here = 0;
thread_local bool permit_here = false;

}  // namespace

namespace fd_gate_detail {

unsigned long long begin_open() {
  Gate& g = gate();
  const unsigned long long closes = g.closes.load();
  g.held.fetch_add(1);
  return closes;
}

void opened() {
  ++held_here;
}

bool open_failed(unsigned long long closes_before, int error) {
  Gate& g = gate();
  // An open that fails for a reason of the file's own (no such file, say) had a descriptor number
  // set aside while the system looked the path up, and has freed it now: for the opens that found
  // none free meanwhile, that is a close, counted as one before the attempt leaves the holders
  // (see fd_gate_closed). An open that found none free set none aside.
  const bool freed_one = !lacks_descriptors(error);
  if (freed_one) g.closes.fetch_add(1);
  // The attempt no longer counts. A waiter that relied on it (it was the only one, or the only
  // one besides what the permit's holder holds) must look again, as must every waiter after a
  // close.
  const long left = g.held.fetch_sub(1) - 1;
  if (g.waiting.load() > 0 && (freed_one || left <= g.permit_waits_holding.load())) g.wake_all();
  if (freed_one) return false;

  locks::MutexLock lock(g.mutex);
  g.waiting.fetch_add(1);
  if (permit_here) g.permit_waits_holding.store(held_here);
  bool again = false;
  for (;;) {
    // The holders are read before the closes: a close is counted before its holder goes (see
    // fd_gate_closed), so a holder seen gone has its close seen here too.
    const long others = g.held.load() - held_here;
    if (g.closes.load() != closes_before) {  // one has closed since: there may be room now
      again = true;
      break;
    }
    if (others <= 0) break;                    // no other thread holds one
    if (held_here > 0 && !permit_here) break;  // must close its own first
    lock.wait(g.changed);
  }
  if (permit_here) g.permit_waits_holding.store(0);
  g.waiting.fetch_sub(1);
  return again;
}

}  // namespace fd_gate_detail

void fd_gate_closed() noexcept {
  Gate& g = gate();
  --held_here;
  // The close is counted before the holder goes: an open that failed while this descriptor was
  // held and finds no holder left must also find the close, or it would report a lack of
  // descriptors that no longer holds.
  g.closes.fetch_add(1);
  g.held.fetch_sub(1);
  if (g.waiting.load() > 0) g.wake_all();
}

long gated_fds_held() {
  return held_here;
}

namespace fd_gate_for_tests {

std::size_t waiters() {
  return static_cast<std::size_t>(gate().waiting.load());
}

}  // namespace fd_gate_for_tests

void FdWaitPermit::take() {
  if (taken_) return;
  Gate& g = gate();
  {
    locks::MutexLock lock(g.mutex);
    lock.wait(g.permit_given_back, [&g]() REQUIRES(g.mutex) { return !g.permit_taken; });
    g.permit_taken = true;
  }
  permit_here = true;
  taken_ = true;
}

void FdWaitPermit::give_back() {
  if (!taken_) return;
  permit_here = false;
  taken_ = false;
  Gate& g = gate();
  {
    locks::MutexLock lock(g.mutex);
    g.permit_taken = false;
  }
  g.permit_given_back.notify_one();
}

}  // namespace platform
