// How a flush is carried out: the blocks its buffered rows are cut into, and
// where those blocks are converted.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "base/status.h"
#include "parquet/writer/caller_load.h"
#include "parquet/writer/thread_pool.h"

namespace rowhaul::parquet {

// Rows [begin, end) of the buffer, converted by one task.
struct Block {
  size_t begin = 0;
  size_t end = 0;
};

// Cuts `num_rows` buffered rows into at most `parallelism` blocks of equal
// size, the last one shorter. Pages never span blocks, so the blocks decide
// the file's pages: they depend on the rows alone, never on the threads.
std::vector<Block> PlanBlocks(size_t num_rows, size_t parallelism);

// Runs the block tasks of each flush, on the calling thread when it has the
// time (CallerLoad), else on a pool that the calling thread joins.
class FlushRunner {
 public:
  // Runs on `shared`, a pool that several runners may use at once and that
  // must outlive them; without one, on a pool of its own: the calling
  // thread joins it, so it has parallelism - 1 threads, and fewer where the
  // machine has fewer processors: a worker beyond them only adds wake-ups,
  // and the blocks are the same however many run them.
  FlushRunner(size_t parallelism, ThreadPool* shared)
      : own_pool_(shared != nullptr
                      ? 0
                      : static_cast<int>(PoolThreads(parallelism, UsableProcessors()))),
        pool_(shared != nullptr ? shared : &own_pool_) {}

  // parallelism - 1, at most processors - 1; a machine that does not tell
  // its processors gets parallelism - 1.
  static size_t PoolThreads(size_t parallelism, unsigned processors);
  // The processors this process may run on, or 0 where that is unknown.
  // Read from the affinity mask, a system call: every file of a copy list
  // asks, and std::thread::hardware_concurrency opens a file each time.
  static unsigned UsableProcessors();

  // Runs every task and returns their results in task order.
  std::vector<Status> Run(std::vector<std::function<Status()>> tasks);

  // For flushes large enough to overlap with the rows that follow: starts
  // every task on the pool and returns at once. Finish waits for them, the
  // calling thread taking the ones not started yet, and returns their
  // results in task order; it must come before the next Run or Start.
  void Start(std::vector<std::function<Status()>> tasks) {
    pool_->Start(&batch_, std::move(tasks));
  }
  std::vector<Status> Finish() { return pool_->Finish(&batch_); }

 private:
  ThreadPool own_pool_;
  ThreadPool* pool_;
  ThreadPool::Batch batch_;
  CallerLoad caller_load_;
};

}  // namespace rowhaul::parquet
