/*
 * Cuts a flush into blocks and runs their tasks. Run asks caller_load_ whether the calling thread
 * converts alone or with the pool, then reports back which it was.
 */
#include "parquet/writer/flush_plan.h"

#include <sched.h>

#include <algorithm>

namespace rowhaul::parquet {

std::vector<Block> PlanBlocks(size_t num_rows, size_t parallelism) {
  // Rounded up, so the rows can run out early: 5 rows at parallelism 4 give 2 per block, [0, 2),
  // [2, 4) and [4, 5), and no fourth block. parallelism must not be zero.
  const size_t block_rows = (num_rows + parallelism - 1) / parallelism;
  std::vector<Block> blocks;
  for (size_t block_number = 0; block_number < parallelism; ++block_number) {
    const size_t begin = std::min(block_number * block_rows, num_rows);
    const size_t end = std::min(begin + block_rows, num_rows);
    if (begin == end) break;
    blocks.push_back({begin, end});
  }
  return blocks;
}

size_t FlushRunner::PoolThreads(size_t parallelism, unsigned processors) {
  const size_t wanted = parallelism > 0 ? parallelism - 1 : 0;
  // Zero means unknown; without this return, processors - 1 would wrap round.
  if (processors == 0) return wanted;
  return std::min<size_t>(wanted, processors - 1);
}

unsigned FlushRunner::UsableProcessors() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (sched_getaffinity(0, sizeof processors, &processors) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&processors));
}

std::vector<Status> FlushRunner::Run(std::vector<std::function<Status()>> tasks) {
  const bool on_caller = caller_load_.HasTimeToConvert();
  std::vector<Status> results =
      on_caller ? ThreadPool::RunAllHere(tasks) : pool_->RunAll(std::move(tasks));
  caller_load_.ConversionDone(on_caller);
  return results;
}

}  // namespace rowhaul::parquet
