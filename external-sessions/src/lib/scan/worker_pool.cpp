#include "external-sessions/src/lib/scan/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <utility>

#include "common/platform/allocator.h"
#include "common/platform/cpu_count.h"
#include "common/platform/spawn.h"
#include "external-sessions/src/lib/lines/large_read_gate.h"
#include "external-sessions/src/lib/lines/memory_shortfall.h"

namespace sessions {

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

// Runs `work` on `workspace` for `task` and tells whether it noted a memory shortfall.
bool ran_short(const std::function<void(std::size_t, LineWorkspace&)>& work, std::size_t task,
               LineWorkspace& workspace) {
  take_memory_shortfall();  // a note left from before is not this task's
  work(task, workspace);
  return take_memory_shortfall();
}

}  // namespace

ThreadGroup::ThreadGroup(std::size_t count, const std::function<void()>& body) {
  try {
    threads_.reserve(count);
  } catch (const std::bad_alloc&) {
    return;  // no room to keep threads: the caller works without them
  }
  for (std::size_t i = 0; i < count; ++i) {
    try {
      // Refused by a system at its limit of threads, or where a thread would leave the heap too
      // little room under a limit of address space: the work is shared among those that started.
      std::optional<std::thread> thread = platform::try_spawn(body);
      if (!thread) break;
      threads_.push_back(std::move(*thread));
    } catch (const std::bad_alloc&) {
      break;  // no memory for a copy of the body: the same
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
  std::atomic<bool> alone{false};  // an item ran short of memory beside others
  // Items to run again alone; each is written by the thread that ran the item, and read once
  // the threads are joined.
  std::vector<char> again(count, 0);
  auto body = [&](bool beside_others) {
    const std::unique_ptr<LineWorkspace> workspace = try_make(options.make);
    if (!workspace) return;  // the others take the items
    while (!alone.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      if (ran_short(work, i, *workspace) && beside_others) {
        again[i] = 1;
        alone.store(true, std::memory_order_relaxed);
      }
    }
  };
  {
    // The calling thread is one of the workers; the group joins the others before it goes.
    ThreadGroup others(worker_count(count, options.workers) - 1, [&] { body(true); });
    body(others.size() > 0);
  }
  // Alone from here: the items to run again and those left untaken (after a shortfall, or
  // because no thread could get its workspace), in index order.
  const std::size_t taken = std::min(next.load(std::memory_order_relaxed), count);
  std::unique_ptr<LineWorkspace> workspace;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < taken && again[i] == 0) continue;
    if (!workspace) workspace = options.make();  // std::bad_alloc when not even one can be had
    ran_short(work, i, *workspace);
  }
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
    try {
      threads_ = std::make_unique<ThreadGroup>(workers, [this] { work(); });
    } catch (const std::bad_alloc&) {
      // No room for the group: the calling thread runs every task.
    }
    {
      locks::MutexLock lock(mutex_);
      starting_ -= workers - (threads_ ? threads_->size() : 0);  // those that never started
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
    lock.wait(changed_, [&]() REQUIRES(mutex_) {
      return stopping_ || alone_ || next_ >= count_ || next_ < allowed_;
    });
    if (stopping_ || alone_ || next_ >= count_) return;
    std::size_t task = next_++;
    lock.unlock();
    const bool short_of_memory = ran_short(run_, task, *workspace);
    lock.lock();
    if (short_of_memory) {
      alone_ = true;  // the task stays undone: the caller runs it again alone
    } else {
      done_[task] = 1;
    }
    changed_.notify_all();
  }
}

void OrderedTasks::wait(std::size_t i) {
  locks::MutexLock lock(mutex_);
  if (!alone_ && i + window_ > allowed_) {
    allowed_ = i + window_;
    changed_.notify_all();
  }
  while (done_[i] == 0) {
    if (alone_ && threads_) {
      // The threads finish the tasks they are running (task `i` may be one), take no more, and
      // go, before anything runs again.
      lock.unlock();
      threads_.reset();
      lock.lock();
      continue;
    }
    // A task up to `i` that no worker has taken (there may be none) is run here rather than
    // waited for; alone, task `i` is run here whoever took it before.
    if (next_ > i && !alone_) {
      lock.wait(changed_, [&]() REQUIRES(mutex_) { return done_[i] != 0 || alone_; });
      continue;
    }
    if (!own_) {
      lock.unlock();
      std::unique_ptr<LineWorkspace> made = try_make(make_);
      lock.lock();
      if (!made) {
        // Without a workspace of its own the caller leaves the task to the threads; when none of
        // them has one either (none is left alone), it cannot be done.
        lock.wait(changed_, [&]() REQUIRES(mutex_) {
          return done_[i] != 0 || alone_ || (starting_ == 0 && with_workspace_ == 0);
        });
        if (done_[i] != 0) return;
        if (alone_ && threads_) continue;
        throw std::bad_alloc();
      }
      own_ = std::move(made);
      continue;
    }
    const std::size_t task = alone_ ? i : next_;
    next_ = std::max(next_, task + 1);
    const bool beside_others = threads_ && threads_->size() > 0;
    lock.unlock();
    const bool short_of_memory = ran_short(run_, task, *own_);
    lock.lock();
    if (short_of_memory && beside_others) {
      alone_ = true;  // run again below, once the threads have gone
    } else {
      done_[task] = 1;
    }
    changed_.notify_all();
  }
}

}  // namespace sessions
