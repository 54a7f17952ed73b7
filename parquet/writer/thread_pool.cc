/*
 * Batches pass through one queue of pointers, queued_, guarded with all batch state by a single
 * mutex. StartBatch queues a batch and wakes workers; WorkerLoop and Finish then both claim tasks
 * through RunNextTask, which gives up the mutex only while a task runs. A batch leaves the queue
 * once its last task is claimed, but is done only when tasks_finished_ reaches the task count,
 * which is what Finish waits for. Without threads, RunAll and Start fall back to RunAllHere.
 */
#include "parquet/writer/thread_pool.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/thread_entry.h"

namespace rowhaul::parquet {
namespace {

// RunNextTask counts a task as finished only after this returns, so an exception escaping the task
// has to become a Status here.
Status RunCatching(const std::function<Status()>& task) {
  try {
    return task();
  } catch (const std::bad_alloc&) {
    // Memory ran out where operator new could not report it (a mapping, a
    // library): the run ends as for any failed allocation.
    if (const std::new_handler handler = std::get_new_handler()) handler();
    return Status::Error("out of memory");
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  } catch (...) {
    return Status::Error("unknown error");
  }
}

}  // namespace

ThreadPool::ThreadPool(int num_threads)
    : num_threads_(static_cast<size_t>(std::max(num_threads, 0))) {}

void ThreadPool::StartThreads() {
  std::lock_guard lock(mutex_);
  while (threads_.size() < num_threads_)
    threads_.emplace_back([this] { CatchAtThreadEntry([this] { WorkerLoop(); }); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a worker cannot test the flag, miss the notification and then
    // sleep for good.
    shutting_down_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::vector<Status> ThreadPool::RunAllHere(
    const std::vector<std::function<Status()>>& tasks) {
  std::vector<Status> results;
  results.reserve(tasks.size());
  for (const auto& task : tasks) results.push_back(RunCatching(task));
  return results;
}

std::vector<Status> ThreadPool::RunAll(std::vector<std::function<Status()>> tasks) {
  if (num_threads_ == 0 || tasks.size() <= 1) return RunAllHere(tasks);
  StartThreads();
  // The caller takes tasks too, so only the workers needed for the others
  // are woken: each wake-up is a system call and a context switch.
  Batch batch;
  StartBatch(&batch, std::move(tasks), /*caller_joins=*/true);
  return Finish(&batch);
}

void ThreadPool::Start(Batch* batch, std::vector<std::function<Status()>> tasks) {
  if (num_threads_ == 0) {
    batch->results_ = RunAllHere(tasks);
    batch->tasks_ = std::move(tasks);
    // With both counters at the task count, Finish neither runs nor waits and just hands over the
    // results.
    batch->next_task_ = batch->tasks_finished_ = batch->tasks_.size();
    return;
  }
  StartThreads();
  StartBatch(batch, std::move(tasks), /*caller_joins=*/false);
}

std::vector<Status> ThreadPool::Finish(Batch* batch) {
  std::unique_lock lock(mutex_);
  while (batch->next_task_ < batch->tasks_.size()) RunNextTask(batch, lock);
  batch_done_.wait(lock,
                   [batch] { return batch->tasks_finished_ == batch->tasks_.size(); });
  batch->tasks_.clear();
  return std::move(batch->results_);
}

void ThreadPool::StartBatch(Batch* batch, std::vector<std::function<Status()>> tasks,
                            bool caller_joins) {
  size_t helpers = 0;
  {
    std::lock_guard lock(mutex_);
    batch->tasks_ = std::move(tasks);
    batch->results_.assign(batch->tasks_.size(), Status::Ok());
    batch->next_task_ = 0;
    batch->tasks_finished_ = 0;
    if (batch->tasks_.empty()) return;
    queued_.push_back(batch);
    // With 8 threads and 3 tasks, a joining caller wakes 2 workers, otherwise 3 are woken.
    const size_t for_workers =
        caller_joins ? batch->tasks_.size() - 1 : batch->tasks_.size();
    helpers = std::min(threads_.size(), for_workers);
  }
  for (size_t i = 0; i < helpers; ++i) work_ready_.notify_one();
}

void ThreadPool::RunNextTask(Batch* batch, std::unique_lock<std::mutex>& lock) {
  const size_t index = batch->next_task_++;
  // The batch leaves the queue before the mutex is released, so queued_.front() still has a task
  // to claim. It need not be at the front itself, since Finish claims from its own batch.
  if (batch->next_task_ == batch->tasks_.size()) {
    queued_.erase(std::find(queued_.begin(), queued_.end(), batch));
  }
  lock.unlock();
  Status status = RunCatching(batch->tasks_[index]);
  lock.lock();
  batch->results_[index] = std::move(status);
  // Callers of different batches share batch_done_, so all are woken and each checks its own
  // count.
  if (++batch->tasks_finished_ == batch->tasks_.size()) batch_done_.notify_all();
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock, [this] { return shutting_down_ || !queued_.empty(); });
    if (shutting_down_) return;
    RunNextTask(queued_.front(), lock);
  }
}

}  // namespace rowhaul::parquet
