#include "app/fatal_stop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace rowhaul::app {
namespace {

// More than any machine can give, yet below the size limit of a vector.
size_t HugeSize() {
  volatile size_t size = size_t{1} << 62;
  return size;
}

TEST(FatalStopDeathTest, FailedAllocationEndsInTheFatalStop) {
  EXPECT_EXIT(
      {
        InstallOutOfMemoryStop();
        std::vector<char> huge(HugeSize());
      },
      ::testing::ExitedWithCode(2), "^panic: out of memory\n\n");
  EXPECT_EXIT(
      {
        InstallOutOfMemoryStop();
        std::thread worker([] { std::vector<char> huge(HugeSize()); });
        worker.join();
      },
      ::testing::ExitedWithCode(2), "^panic: out of memory\n\n");
}

}  // namespace
}  // namespace rowhaul::app
