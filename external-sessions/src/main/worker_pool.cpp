#include "external-sessions/src/main/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "common/process/cpu_count.h"

namespace sessions {

std::thread start_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

ThreadGroup::ThreadGroup(std::size_t count, const std::function<void()>& body,
                         const ThreadStarter& start) {
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads_.push_back(start(body));
    } catch (const std::system_error&) {
      // Out of threads (or memory for a stack): the work is shared among those that started.
      break;
    }
  }
}

ThreadGroup::~ThreadGroup() {
  for (std::thread& t : threads_) t.join();
}

std::size_t worker_count(std::size_t count, std::size_t workers) {
  std::size_t n = workers != 0 ? workers : process::cpu_count();
  return std::max<std::size_t>(1, std::min(n, count));
}

void for_each_item(std::size_t count,
                   const std::function<void(std::size_t, TranscriptWorker&)>& work,
                   const PoolOptions& options) {
  std::atomic<std::size_t> next{0};
  auto body = [&] {
    TranscriptWorker worker;
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      work(i, worker);
    }
  };
  // The calling thread is one of the workers; the group joins the others before returning.
  ThreadGroup others(worker_count(count, options.workers) - 1, body, options.start);
  body();
}

OrderedTasks::OrderedTasks(std::size_t count, std::size_t window,
                           std::function<void(std::size_t, TranscriptWorker&)> run,
                           const PoolOptions& options)
    : count_(count),
      window_(std::max<std::size_t>(window, 1)),
      run_(std::move(run)),
      allowed_(window_),
      done_(count, 0) {
  // One CPU: the calling thread runs every task as it awaits it, without a thread switch.
  std::size_t workers = worker_count(count, options.workers);
  if (workers > 1)
    threads_ = std::make_unique<ThreadGroup>(
        workers, [this] { work(); }, options.start);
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
  TranscriptWorker worker;
  locks::MutexLock lock(mutex_);
  for (;;) {
    lock.wait(changed_,
              [&]() REQUIRES(mutex_) { return stopping_ || next_ >= count_ || next_ < allowed_; });
    if (stopping_ || next_ >= count_) return;
    std::size_t task = next_++;
    lock.unlock();
    run_(task, worker);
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
    std::size_t task = next_++;
    lock.unlock();
    if (!own_) own_ = std::make_unique<TranscriptWorker>();
    run_(task, *own_);
    lock.lock();
    done_[task] = 1;
    changed_.notify_all();
  }
  lock.wait(changed_, [&]() REQUIRES(mutex_) { return done_[i] != 0; });
}

}  // namespace sessions
