#include "base/huge_page_allocator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>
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

void StopWithOutOfMemoryNote() {
  static constexpr char kText[] = "handler: out of memory\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kText, sizeof(kText) - 1);
  ::_exit(3);
}

// Sizes no mapping can hold, including one that would wrap to a small block
// when rounded up to whole huge pages.
constexpr size_t kUnmappableSizes[] = {size_t{1} << 62,
                                       std::numeric_limits<size_t>::max() - 1};

// Without a new-handler, a block that cannot be mapped is std::bad_alloc, as
// from operator new.
TEST(HugePageAllocatorTest, AnUnmappableBlockThrowsWithoutANewHandler) {
  for (const size_t bytes : kUnmappableSizes) {
    SCOPED_TRACE(bytes);
    const std::new_handler saved = std::set_new_handler(nullptr);
    EXPECT_THROW(AllocateHugePageBlock(bytes), std::bad_alloc);
    std::set_new_handler(saved);
  }
}

// With one, the failure goes to it: the tool's ends the run with its
// out-of-memory stop rather than an exception nothing catches.
TEST(HugePageAllocatorDeathTest, AnUnmappableBlockRunsTheNewHandler) {
  for (const size_t bytes : kUnmappableSizes) {
    SCOPED_TRACE(bytes);
    EXPECT_EXIT(
        {
          std::set_new_handler(StopWithOutOfMemoryNote);
          void* block = AllocateHugePageBlock(bytes);
          std::printf("%p", block);
        },
        ::testing::ExitedWithCode(3), "^handler: out of memory\n$");
  }
}

}  // namespace
}  // namespace rowhaul
