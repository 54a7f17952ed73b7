// A small persistent pool of worker threads that runs batches of tasks:
// either run a batch and wait for it, or start it and finish it later.
// Several callers may run batches on one pool at once (every writer of a
// run, say); each waits for its own batch only.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/status.h"

namespace rowhaul::parquet {

// The threads start with the first batch that needs them: a writer of a few
// rows never converts on the pool, and a long copy list of small results
// would otherwise start and join threads for every file.
class ThreadPool {
 public:
  // The tasks of one Start and their results, until Finish.
  class Batch {
   private:
    friend class ThreadPool;
    std::vector<std::function<Status()>> tasks_;
    std::vector<Status> results_;
    size_t next_task_ = 0;
    size_t tasks_finished_ = 0;
  };

  explicit ThreadPool(int num_threads);
  // No batch may be running.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs every task, starting them in order, and returns their results in
  // the same order. The calling thread runs tasks too. An exception escaping
  // a task becomes its error: the exception's message, or "unknown error".
  std::vector<Status> RunAll(std::vector<std::function<Status()>> tasks);

  // Starts every task in order on the workers as `batch` and returns at
  // once; with no workers the tasks run here before Start returns. Finish
  // must be called before `batch` starts again or goes.
  void Start(Batch* batch, std::vector<std::function<Status()>> tasks);
  // Waits for `batch`, the calling thread taking the tasks no worker has
  // started yet, and returns the results in task order.
  std::vector<Status> Finish(Batch* batch);

  // Same as RunAll, but every task runs on the calling thread, one after
  // another.
  static std::vector<Status> RunAllHere(
      const std::vector<std::function<Status()>>& tasks);

 private:
  void StartThreads();
  void WorkerLoop();
  // Queues `batch` with `tasks`, waking as many workers as have a task; one
  // fewer when the caller joins at once.
  void StartBatch(Batch* batch, std::vector<std::function<Status()>> tasks,
                  bool caller_joins);
  // Runs the next task of `batch` that no thread has started yet; `lock`
  // holds mutex_ and is held again on return.
  void RunNextTask(Batch* batch, std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  // Batches with tasks no thread has started, oldest first; guarded by mutex_,
  // as is every Batch's state while it is started.
  std::deque<Batch*> queued_;
  bool shutting_down_ = false;
  size_t num_threads_;
  std::vector<std::thread> threads_;  // started all at once, under mutex_
};

}  // namespace rowhaul::parquet
