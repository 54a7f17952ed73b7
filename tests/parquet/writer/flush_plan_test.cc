#include "parquet/writer/flush_plan.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rowhaul::parquet {
namespace {

// The caller joins the pool, so it needs a thread fewer than the
// parallelism, and none beyond the machine's processors.
TEST(FlushRunnerTest, PoolHasAThreadPerProcessorBesidesTheCaller) {
  struct Case {
    size_t parallelism;
    unsigned processors;
    size_t want;
  } cases[] = {
      {4, 0, 3},  // processors unknown
      {4, 2, 1}, {4, 4, 3}, {4, 64, 3}, {4, 1, 0}, {1, 8, 0}, {0, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlushRunner::PoolThreads(c.parallelism, c.processors), c.want)
        << c.parallelism << " on " << c.processors;
  }
}

// Blocks depend on the rows alone: equal sizes, the last one shorter, none
// empty.
TEST(FlushRunnerTest, BlocksCoverTheRowsInOrder) {
  struct Case {
    size_t rows;
    size_t parallelism;
    std::vector<std::pair<size_t, size_t>> want;
  } cases[] = {
      {10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {2, 4, {{0, 1}, {1, 2}}},
      {0, 4, {}},
      {7, 1, {{0, 7}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> got;
    for (const Block& block : PlanBlocks(c.rows, c.parallelism)) {
      got.emplace_back(block.begin, block.end);
    }
    EXPECT_EQ(got, c.want) << c.rows << " rows, " << c.parallelism;
  }
}

}  // namespace
}  // namespace rowhaul::parquet
