#include <gtest/gtest.h>

#include "storage/s3/multipart_writer.h"

namespace rowhaul {
namespace {

TEST(PartSizeTest, GrowsSoThatTenThousandPartsReachTheLargestObject) {
  struct Case {
    const char* name;
    size_t part_size;
    int number;
    size_t want;
  };
  const Case cases[] = {
      {"first part", 16 * kMiB, 1, 16 * kMiB},
      {"last of the first thousand", 16 * kMiB, 1000, 16 * kMiB},
      {"first doubling", 16 * kMiB, 1001, 32 * kMiB},
      {"ninth thousand", 16 * kMiB, 9000, 16 * kMiB * 256},
      {"last part: capped at 5 GiB", 16 * kMiB, 10000, kMaxPartSize},
      {"large start, capped", 1024 * kMiB, 10000, kMaxPartSize},
      {"smallest size", kMinPartSize, 2500, 4 * kMinPartSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PartSizeFor(c.part_size, c.number), c.want);
  }
  uint64_t total = 0;
  for (int number = 1; number <= kMaxParts; ++number)
    total += PartSizeFor(16 * kMiB, number);
  EXPECT_GT(total, uint64_t{5} << 40);  // 5 TiB, the largest object
}

TEST(PartSizeTest, OptionsOutsideTheApiLimitsAreRefused) {
  S3Settings settings;
  struct Case {
    const char* name;
    MultipartOptions options;
    std::string why;
  };
  const Case cases[] = {
      {"below 5 MiB", {.part_size = kMinPartSize - 1}, "5242880 bytes at least"},
      {"above 5 GiB", {.part_size = kMaxPartSize + 1}, "5 GiB at most"},
      {"no parts in flight", {.parts_in_flight = 0}, "parts in flight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = MultipartWriter::Open(settings, S3Location{"lake", "k"}, c.options);
    ASSERT_FALSE(writer.ok());
    EXPECT_NE(writer.status().message().find(c.why), std::string::npos)
        << writer.status().message();
  }
}

}  // namespace
}  // namespace rowhaul
