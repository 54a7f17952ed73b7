// Hands out a list's items to worker threads in list order and keeps the
// first failure. Once a worker failed, the others see `stop` and no item is
// handed out.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>

#include "app/copy/copy_runner.h"

namespace rowhaul::app {

template <typename Item>
class WorkQueue {
 public:
  // `items` must outlive the queue.
  explicit WorkQueue(std::span<const Item> items) : items_(items) {}

  const Item* Next() {
    std::lock_guard lock(mutex_);
    if (stop_.load() || next_ >= items_.size()) return nullptr;
    return &items_[next_++];
  }

  void Fail(CopyFailure failure) {
    std::lock_guard lock(mutex_);
    if (!first_failure_) first_failure_ = std::move(failure);
    stop_.store(true);
  }

  const std::atomic<bool>* stop() const { return &stop_; }
  std::optional<CopyFailure> TakeFailure() { return std::move(first_failure_); }

 private:
  std::span<const Item> items_;
  std::mutex mutex_;
  size_t next_ = 0;                           // guarded by mutex_
  std::optional<CopyFailure> first_failure_;  // guarded by mutex_
  std::atomic<bool> stop_{false};
};

}  // namespace rowhaul::app
