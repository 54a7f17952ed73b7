#include "parquet/writer/thread_pool.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/thread_entry.h"

namespace rowhaul::parquet {
namespace {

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
  while (threads_.size() < num_threads_)
    threads_.emplace_back([this] { CatchAtThreadEntry([this] { WorkerLoop(); }); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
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
  StartBatch(std::move(tasks), /*caller_joins=*/true);
  return Finish();
}

void ThreadPool::Start(std::vector<std::function<Status()>> tasks) {
  StartThreads();
  StartBatch(std::move(tasks), /*caller_joins=*/false);
  if (threads_.empty()) {
    std::unique_lock lock(mutex_);
    RunPendingTasks(lock);
  }
}

std::vector<Status> ThreadPool::Finish() {
  std::unique_lock lock(mutex_);
  RunPendingTasks(lock);
  batch_done_.wait(lock, [this] { return tasks_finished_ == tasks_.size(); });
  tasks_.clear();
  return std::move(results_);
}

void ThreadPool::StartBatch(std::vector<std::function<Status()>> tasks,
                            bool caller_joins) {
  size_t helpers = 0;
  {
    std::lock_guard lock(mutex_);
    tasks_ = std::move(tasks);
    results_.assign(tasks_.size(), Status::Ok());
    next_task_ = 0;
    tasks_finished_ = 0;
    const size_t for_workers =
        caller_joins && !tasks_.empty() ? tasks_.size() - 1 : tasks_.size();
    helpers = std::min(threads_.size(), for_workers);
  }
  for (size_t i = 0; i < helpers; ++i) work_ready_.notify_one();
}

void ThreadPool::RunPendingTasks(std::unique_lock<std::mutex>& lock) {
  while (next_task_ < tasks_.size()) {
    const size_t index = next_task_++;
    lock.unlock();
    Status status = RunCatching(tasks_[index]);
    lock.lock();
    results_[index] = std::move(status);
    if (++tasks_finished_ == tasks_.size()) batch_done_.notify_all();
  }
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock,
                     [this] { return shutting_down_ || next_task_ < tasks_.size(); });
    if (shutting_down_) return;
    RunPendingTasks(lock);
  }
}

}  // namespace rowhaul::parquet
