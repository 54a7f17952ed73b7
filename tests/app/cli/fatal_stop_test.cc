#include "app/cli/fatal_stop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// AddressSanitizer's operator new reports a failed allocation and aborts by
// itself, before any new-handler runs, so there is nothing to test under it.
#if defined(__SANITIZE_ADDRESS__)
#define ROWHAUL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROWHAUL_ADDRESS_SANITIZER 1
#endif
#endif

namespace rowhaul::app {
namespace {

// More than any machine can give, yet below the size limit of a vector.
size_t HugeSize() {
  volatile size_t size = size_t{1} << 62;
  return size;
}

TEST(FatalStopDeathTest, FailedAllocationEndsInTheFatalStop) {
#ifdef ROWHAUL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer handles failed allocations itself";
#endif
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
