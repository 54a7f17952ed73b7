/*
 * Checks the parsers that turn option text into durations, byte sizes and counts. The tables for
 * durations and sizes use 0 for "refused", which is unambiguous because zero itself is not an
 * accepted value there. A refusal must repeat the text as given and name the option passed in.
 */
#include "app/cli/option_values.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

TEST(OptionValuesTest, Durations) {
  // Units add up: "1h1m1s1ms" is 3600000 + 60000 + 1000 + 1 = 3661001. "9000h" would fit the
  // integer easily, so its refusal pins an upper limit.
  const struct {
    const char* text;
    int64_t ms;  // 0: refused
  } cases[] = {
      {"30s", 30000}, {"5m", 300000}, {"1m30s", 90000}, {"250ms", 250}, {"2h", 7200000},
      {"1h1m1s1ms", 3661001}, {"0s", 0}, {"", 0}, {"30", 0}, {"s", 0}, {"-5s", 0},
      {"1.5s", 0}, {"5 s", 0}, {"5S", 0}, {"99999999999999999999s", 0}, {"9000h", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::chrono::milliseconds> value = ParseDuration("timeout", c.text);
    if (c.ms == 0) {
      ASSERT_FALSE(value.ok());
      EXPECT_EQ(value.status().message(),
                "invalid value \"" + std::string(c.text) +
                    "\" for --timeout: want a positive duration such as 30s, 5m or 1m30s");
    } else {
      ASSERT_TRUE(value.ok()) << value.status().message();
      EXPECT_EQ(value->count(), c.ms);
    }
  }
}

TEST(OptionValuesTest, SizesAndCounts) {
  // GB counts in powers of ten and MiB in powers of two. 20000000TiB exceeds 64 bits and must be
  // refused, not wrapped.
  const struct {
    const char* text;
    uint64_t bytes;  // 0: refused
  } sizes[] = {
      {"1048576", 1048576}, {"512MiB", 512ULL << 20}, {"1GB", 1000000000}, {"10B", 10},
      {"2KiB", 2048},       {"3TiB", 3ULL << 40},     {"0", 0},           {"0MiB", 0},
      {"5mib", 0},          {"MiB", 0},               {"1.5GiB", 0},      {"-1", 0},
      {"20000000TiB", 0},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.text);
    Result<uint64_t> value = ParseByteSize("max-file-size", c.text);
    if (c.bytes == 0) {
      ASSERT_FALSE(value.ok());
      EXPECT_EQ(value.status().message(),
                "invalid value \"" + std::string(c.text) +
                    "\" for --max-file-size: want a positive size such as 512MiB, 1GB or "
                    "1048576");
    } else {
      ASSERT_TRUE(value.ok()) << value.status().message();
      EXPECT_EQ(*value, c.bytes);
    }
  }

  EXPECT_EQ(ParseCount("jobs", "4", 1, 64).value(), 4);
  EXPECT_EQ(ParseCount("level", "-3", -7, 22).value(), -3);
  // 0 and 65 lie just outside the limits; a plus sign is refused although a minus sign is read.
  for (const char* bad : {"0", "65", "", "4x", "+4", "99999999999999999999", "-"}) {
    SCOPED_TRACE(bad);
    Result<int64_t> value = ParseCount("jobs", bad, 1, 64);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.status().message(), "invalid value \"" + std::string(bad) +
                                            "\" for --jobs: want a whole number from 1 to 64");
  }
}

}  // namespace
}  // namespace rowhaul::app
