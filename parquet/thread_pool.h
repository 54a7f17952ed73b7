// A small persistent pool of worker threads with one operation: run a batch
// of tasks and wait for all of them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/status.h"

namespace rowhaul::parquet {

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

  // Same, but every task runs on the calling thread, one after another.
  static std::vector<Status> RunAllHere(
      const std::vector<std::function<Status()>>& tasks);

 private:
  void WorkerLoop();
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
  std::vector<std::thread> threads_;
};

}  // namespace rowhaul::parquet
