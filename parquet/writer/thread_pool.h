// A small persistent pool of worker threads that runs one batch of tasks at
// a time: either run a batch and wait for it, or start it and finish it
// later.
#pragma once

#include <condition_variable>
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
  explicit ThreadPool(int num_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs every task, starting them in order, and returns their results in
  // the same order. The calling thread runs tasks too. An exception escaping
  // a task becomes its error: the exception's message, or "unknown error".
  std::vector<Status> RunAll(std::vector<std::function<Status()>> tasks);

  // Starts every task in order on the workers and returns at once; with no
  // workers the tasks run here before Start returns. Finish must be called
  // before the next batch, and before the pool goes.
  void Start(std::vector<std::function<Status()>> tasks);
  // Waits for the started batch, the calling thread taking the tasks no
  // worker has started yet, and returns the results in task order.
  std::vector<Status> Finish();

  // Same as RunAll, but every task runs on the calling thread, one after
  // another.
  static std::vector<Status> RunAllHere(
      const std::vector<std::function<Status()>>& tasks);

 private:
  void StartThreads();
  void WorkerLoop();
  // Hands `tasks` to the workers, waking as many as have a task; one fewer
  // when the caller joins at once.
  void StartBatch(std::vector<std::function<Status()>> tasks, bool caller_joins);
  // Runs the tasks no thread has started yet, one by one, until none is
  // left; `lock` holds mutex_.
  void RunPendingTasks(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::vector<std::function<Status()>> tasks_;
  std::vector<Status> results_;
  size_t next_task_ = 0;
  size_t tasks_finished_ = 0;
  bool shutting_down_ = false;
  size_t num_threads_;
  std::vector<std::thread> threads_;  // started by the owner, all at once
};

}  // namespace rowhaul::parquet
