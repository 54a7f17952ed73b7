#include "parquet/encoding/delta_binary_packed.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/parquet/encoding_decoders.h"

namespace rowhaul::parquet {
namespace {

template <typename T>
std::vector<std::pair<std::string, std::vector<T>>> Shapes() {
  const T low = std::numeric_limits<T>::min();
  const T high = std::numeric_limits<T>::max();
  std::mt19937_64 random(11);
  std::vector<std::pair<std::string, std::vector<T>>> shapes;
  shapes.push_back({"empty", {}});
  shapes.push_back({"one extreme", {low}});
  shapes.push_back({"two", {high, low}});
  shapes.push_back({"all equal", std::vector<T>(1000, high)});
  std::vector<T> alternating;
  for (int i = 0; i < 777; ++i) alternating.push_back(i % 2 == 0 ? low : high);
  shapes.push_back({"alternating extremes", alternating});
  using Unsigned = std::make_unsigned_t<T>;
  std::vector<T> counting;  // wraps from the largest value to the smallest
  for (Unsigned i = 0; i < 1000; ++i) {
    counting.push_back(static_cast<T>(static_cast<Unsigned>(high) - 500 + i));
  }
  shapes.push_back({"counting across the top", counting});
  std::vector<T> random_values;
  for (int i = 0; i < 1031; ++i) random_values.push_back(static_cast<T>(random()));
  shapes.push_back({"random", random_values});
  // Every count around block and miniblock edges (1 + 32k and 1 + 128k).
  for (size_t count : {31, 32, 33, 34, 127, 128, 129, 130, 161, 257, 258}) {
    std::vector<T> values;
    for (size_t i = 0; i < count; ++i) values.push_back(static_cast<T>(i * i - 40));
    shapes.push_back({"squares, " + std::to_string(count), values});
  }
  // Each width from 0 to the type's own: one miniblock whose differences
  // above the smallest need exactly that many bits.
  for (int width = 0; width <= static_cast<int>(8 * sizeof(T)); ++width) {
    const Unsigned spread = width == 0 ? 0
                            : width == static_cast<int>(8 * sizeof(T))
                                ? std::numeric_limits<Unsigned>::max()
                                : (Unsigned{1} << width) - 1;
    std::vector<T> values = {0};
    Unsigned current = 0;
    for (int i = 0; i < 40; ++i) {
      current = static_cast<Unsigned>(current + (i % 2 == 0 ? spread : 0));
      values.push_back(static_cast<T>(current));
    }
    shapes.push_back({"width " + std::to_string(width), values});
  }
  return shapes;
}

template <typename T, typename Decode>
void ExpectRoundTrips(Decode decode) {
  for (const auto& [name, values] : Shapes<T>()) {
    SCOPED_TRACE(name);
    std::string bytes;
    AppendDeltaBinaryPacked(std::span<const T>(values), &bytes);
    size_t consumed = 0;
    EXPECT_EQ(decode(bytes, &consumed), values);
    EXPECT_EQ(consumed, bytes.size());
  }
}

TEST(DeltaBinaryPackedTest, RoundTripsInt32) {
  ExpectRoundTrips<int32_t>(testing::DecodeDeltaBinaryPacked32);
}

TEST(DeltaBinaryPackedTest, RoundTripsInt64) {
  ExpectRoundTrips<int64_t>(testing::DecodeDeltaBinaryPacked64);
}

TEST(DeltaBinaryPackedTest, Int32DifferencesWrapWithinThirtyTwoBits) {
  const std::vector<int32_t> values = {std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max(),
                                       std::numeric_limits<int32_t>::min()};
  std::string bytes;
  AppendDeltaBinaryPacked(values, &bytes);
  EXPECT_EQ(testing::DecodeDeltaBinaryPacked32(bytes), values);
  // The differences wrap to -1 and 1, 2 apart: the block needs 2 bits, not
  // the 33 of the true differences, which a reader of INT32 may refuse.
  const size_t header = 2 + 1 + 1 + 5;  // 128, 4, the count, the first value
  const size_t min_delta = 1;
  EXPECT_EQ(bytes[header + min_delta], 2) << "first miniblock width";
}

TEST(DeltaBinaryPackedTest, KeysThatGrowByOneCostNoBitsPerValue) {
  std::vector<int64_t> keys;
  for (int64_t key = 1; key <= 100000; ++key) keys.push_back(key);
  std::string bytes;
  AppendDeltaBinaryPacked(keys, &bytes);
  // A block of 128 is its minimum delta and four width bytes of 0.
  EXPECT_LT(bytes.size(), 100000u / 128 * 6 + 20);
  EXPECT_EQ(testing::DecodeDeltaBinaryPacked64(bytes), keys);
}

// The format fixes these bytes: header 128, 4, count 5, first value 1 as
// zigzag 2; one block with minimum delta 1 (zigzag 2), widths 0 0 0 0.
TEST(DeltaBinaryPackedTest, WritesTheFormatsBytes) {
  std::string bytes;
  AppendDeltaBinaryPacked(std::vector<int32_t>{1, 2, 3, 4, 5}, &bytes);
  EXPECT_EQ(bytes, std::string("\x80\x01\x04\x05\x02\x02\x00\x00\x00\x00", 10));
}

}  // namespace
}  // namespace rowhaul::parquet
