#include "external-sessions/src/lib/scan/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "common/platform/allocator.h"
#include "common/platform/cpu_count.h"
#include "common/platform/spawn.h"
#include "external-sessions/src/lib/lines/large_read_gate.h"

namespace sessions {

std::thread start_thread(std::function<void()> body) {
  // Refused as by a system at its limit of threads where one would leave the heap too little
  // room under a limit of address space (process/spawn.h).
  std::optional<std::thread> thread = platform::try_spawn(std::move(body));
  if (!thread)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::move(*thread);
}

std::unique_ptr<LineWorkspace> make_workspace() {
  return std::make_unique<LineWorkspace>();
}

namespace {

// The workspace `make` gives, or none when its memory cannot be had.
std::unique_ptr<LineWorkspace> try_make(const WorkspaceMaker& make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

ThreadGroup::ThreadGroup(std::size_t count, const std::function<void()>& body,
                         const ThreadStarter& start) {
  // The workers take large reads by turns (large_read_gate.h): the blocks of one are given back
  // as they are freed, rather than stay in the arena of the worker that freed them.
  if (count > 0) platform::map_large_blocks_apart(kLargeReadBytes);
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads_.push_back(start(body));
    } catch (const std::system_error&) {
      // Out of threads (or memory for a stack): the work is shared among those that started.
      break;
    } catch (const std::bad_alloc&) {
      break;  // no memory for the thread's state: the same
    }
  }
}

ThreadGroup::~ThreadGroup() {
  for (std::thread& t : threads_) t.join();
}

std::size_t worker_count(std::size_t count, std::size_t workers) {
  std::size_t n = workers != 0 ? workers : platform::cpu_count();
  return std::max<std::size_t>(1, std::min(n, count));
}

void for_each_item(std::size_t count, const std::function<void(std::size_t, LineWorkspace&)>& work,
                   const PoolOptions& options) {
  std::atomic<std::size_t> next{0};
  auto body = [&] {
    const std::unique_ptr<LineWorkspace> workspace = try_make(options.make);
    if (!workspace) return;  // the others take the items
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      work(i, *workspace);
    }
  };
  {
    // The calling thread is one of the workers; the group joins the others before it goes.
    ThreadGroup others(worker_count(count, options.workers) - 1, body, options.start);
    body();
  }
  // Items left untaken: no thread could get its workspace.
  if (next.load(std::memory_order_relaxed) < count) throw std::bad_alloc();
}

OrderedTasks::OrderedTasks(std::size_t count, std::size_t window,
                           std::function<void(std::size_t, LineWorkspace&)> run,
                           const PoolOptions& options)
    : count_(count),
      window_(std::max<std::size_t>(window, 1)),
      run_(std::move(run)),
      make_(options.make),
      allowed_(window_),
      done_(count, 0) {
  // One CPU: the calling thread runs every task as it awaits it, without a thread switch.
  std::size_t workers = worker_count(count, options.workers);
  if (workers > 1) {
    {
      locks::MutexLock lock(mutex_);
      starting_ = workers;
    }
    threads_ = std::make_unique<ThreadGroup>(
        workers, [this] { work(); }, options.start);
    {
      locks::MutexLock lock(mutex_);
      starting_ -= workers - threads_->size();  // those that never started
    }
    changed_.notify_all();
  }
}

OrderedTasks::~OrderedTasks() {
  {
    locks::MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  threads_.reset();
}

void OrderedTasks::work() {
  const std::unique_ptr<LineWorkspace> workspace = try_make(make_);
  locks::MutexLock lock(mutex_);
  --starting_;
  if (!workspace) {
    changed_.notify_all();  // a caller may be waiting to learn that no thread takes its task
    return;
  }
  ++with_workspace_;
  for (;;) {
    lock.wait(changed_,
              [&]() REQUIRES(mutex_) { return stopping_ || next_ >= count_ || next_ < allowed_; });
    if (stopping_ || next_ >= count_) return;
    std::size_t task = next_++;
    lock.unlock();
    run_(task, *workspace);
    lock.lock();
    done_[task] = 1;
    changed_.notify_all();
  }
}

void OrderedTasks::wait(std::size_t i) {
  locks::MutexLock lock(mutex_);
  if (i + window_ > allowed_) {
    allowed_ = i + window_;
    changed_.notify_all();
  }
  // A task up to `i` that no worker has taken (there may be none) is run here rather than
  // waited for.
  while (next_ <= i) {
    if (!own_) {
      lock.unlock();
      std::unique_ptr<LineWorkspace> made = try_make(make_);
      lock.lock();
      if (!made) {
        // Without a workspace of its own the caller leaves the task to the threads; when none of
        // them has one either, it cannot be done.
        lock.wait(changed_, [&]() REQUIRES(mutex_) {
          return done_[i] != 0 || (starting_ == 0 && with_workspace_ == 0);
        });
        if (done_[i] == 0) throw std::bad_alloc();
        return;
      }
      own_ = std::move(made);
      continue;
    }
    std::size_t task = next_++;
    lock.unlock();
    run_(task, *own_);
    lock.lock();
    done_[task] = 1;
    changed_.notify_all();
  }
  lock.wait(changed_, [&]() REQUIRES(mutex_) { return done_[i] != 0; });
}

}  // namespace sessions
