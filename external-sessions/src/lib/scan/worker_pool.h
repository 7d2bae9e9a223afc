// The workers that read session files: as many threads as the CPUs the process may run on, fewer
// when there are fewer files. Each worker owns a read buffer and a parser (a LineWorkspace).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/locks/mutex.h"
#include "external-sessions/src/lib/lines/transcript_line.h"

namespace sessions {

// The stack a worker thread needs with room to spare: its deepest work, values nested 128 levels
// deep, takes well under half of it.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{256} << 10;
// The smallest block a worker keeps for itself while it works: its parser's buffers for lines of
// up to 64 KiB, its read buffer.
inline constexpr std::size_t kWorkerBlockBytes = std::size_t{64} << 10;

// Threads that each run `body` once; the group joins them when it ends. A thread that cannot be
// started (platform::try_spawn) is left out: the group then has fewer threads, possibly none.
class ThreadGroup {
 public:
  ThreadGroup(std::size_t count, const std::function<void()>& body);
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  std::size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

// Makes a worker's workspace (its read buffer and parser); throws std::bad_alloc when they cannot
// be had (the default is make_workspace; tests pass makers that fail).
using WorkspaceMaker = std::function<std::unique_ptr<LineWorkspace>()>;
std::unique_ptr<LineWorkspace> make_workspace();

struct PoolOptions {
  // The most workers, the calling thread included; 0: the process's CPU count.
  std::size_t workers = 0;
  WorkspaceMaker make = make_workspace;
};

// Both pools below go on alone after a memory shortfall (memory_shortfall.h): work that notes one
// while other threads work beside it is run again once they have ended, on the calling thread,
// and so is all work not yet taken, one item after the other as a single worker would. The
// memory that other workers held, and their threads, are gone by then: what one worker can hold
// by itself is held whatever the number of CPUs. An item's work may so run twice; its second
// run replaces whatever its first did.

// Calls work(i, workspace) for every i in [0, count), each once (or again alone, as above), on the
// calling thread and up to workers - 1 more threads (never more than count in all). Items are
// taken in index order by whichever worker is free; the call returns when all are done. A thread
// that cannot get its workspace takes no items; when no thread can, std::bad_alloc.
void for_each_item(std::size_t count, const std::function<void(std::size_t, LineWorkspace&)>& work,
                   const PoolOptions& options = {});

// Tasks 0..count-1 run by a pool in index order, and awaited by the calling thread in that
// order: the workers run ahead of the task awaited last by at most `window` tasks, so a caller
// that stops early leaves little work wasted. The calling thread runs a task itself when it
// awaits one that no worker has taken (with one CPU it runs them all, without threads). A thread
// that cannot get its workspace takes no tasks; when no thread can, wait() throws std::bad_alloc.
// After a memory shortfall beside others, the calling thread runs every task it awaits that is
// not done.
class OrderedTasks {
 public:
  OrderedTasks(std::size_t count, std::size_t window,
               std::function<void(std::size_t, LineWorkspace&)> run,
               const PoolOptions& options = {});
  // Stops the workers after the tasks they are running, and joins them.
  ~OrderedTasks();
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Returns once task `i` has run. Tasks are awaited in increasing order.
  void wait(std::size_t i);

 private:
  void work();

  std::size_t count_;
  std::size_t window_;
  std::function<void(std::size_t, LineWorkspace&)> run_;
  WorkspaceMaker make_;
  locks::Mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ GUARDED_BY(mutex_) = 0;     // the next task to be taken
  std::size_t allowed_ GUARDED_BY(mutex_) = 0;  // tasks below this may be taken
  std::vector<char> done_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  // A task ran short of memory beside others: the threads take no more tasks, and the calling
  // thread runs the rest (that one again) once they have ended.
  bool alone_ GUARDED_BY(mutex_) = false;
  // threads that have not yet tried to make their workspace
  std::size_t starting_ GUARDED_BY(mutex_) = 0;
  // threads that made theirs: they take tasks until none is left
  std::size_t with_workspace_ GUARDED_BY(mutex_) = 0;
  std::unique_ptr<LineWorkspace> own_;  // the calling thread's, made when it first runs a task
  // Last, so the threads start after everything above is set up and end before it goes.
  std::unique_ptr<ThreadGroup> threads_;
};

// The number of workers for `count` items: the CPU count (or `workers` when set), at most
// `count`, at least 1.
std::size_t worker_count(std::size_t count, std::size_t workers = 0);

}  // namespace sessions
