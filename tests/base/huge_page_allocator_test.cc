#include "base/huge_page_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rowhaul {
namespace {

// A buffer growing past the 2 MiB line moves from operator new to a mapping
// of its own and keeps every value on the way; the mapping starts on a
// huge-page boundary.
TEST(HugePageAllocatorTest, BuffersKeepTheirValuesAcrossTheHugePageLine) {
  HugePageVector<uint64_t> numbers;
  for (uint64_t value = 0; value < (uint64_t{3} << 20); ++value)
    numbers.push_back(value * 7);
  for (uint64_t index = 0; index < numbers.size(); ++index) {
    ASSERT_EQ(numbers[index], index * 7) << index;
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % (uintptr_t{2} << 20), 0u);

  HugePageString bytes;
  std::string expected;
  for (int round = 0; round < 300000; ++round) {
    const std::string piece = std::to_string(round) + ",";
    bytes.append(piece);
    expected.append(piece);
  }
  EXPECT_EQ(std::string_view(bytes), expected);
}

}  // namespace
}  // namespace rowhaul
