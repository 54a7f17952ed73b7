/*
 * Encodes value lists with AppendHybrid and AppendHybridLevels and reads the bytes back with
 * DecodeHybrid, a reader that shares no code with them. Shapes builds the inputs for the round
 * trips at widths 0 to 32, and other tests pin exact bytes and the size of one long run. The level
 * test checks that a nonzero entry comes back as 1.
 */
#include "parquet/encoding/hybrid_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/parquet/encoding_decoders.h"

namespace rowhaul::parquet {
namespace {

using testing::DecodeHybrid;

// Width 32 stands apart because shifting a 32-bit one by 32 is undefined. Width 0 gives 0 and
// width 3 gives 7.
uint32_t MaxOfWidth(int width) {
  return width == 32 ? UINT32_MAX : (uint32_t{1} << width) - 1;
}

// Shapes of input that exercise each path of the encoder: long repeats,
// literals only, literals cut by runs at every alignment, and runs just
// long enough or just too short to stand alone.
std::vector<std::pair<std::string, std::vector<uint32_t>>> Shapes(int width, uint32_t seed) {
  const uint32_t top = MaxOfWidth(width);
  // The seed comes from the caller, so a failing shape is the same on the next run.
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> any(0, top);
  std::vector<std::pair<std::string, std::vector<uint32_t>>> shapes;
  shapes.push_back({"empty", {}});
  shapes.push_back({"one", {top}});
  shapes.push_back({"all equal, longer than a group", std::vector<uint32_t>(1000, top)});
  std::vector<uint32_t> alternating;
  for (int i = 0; i < 301; ++i) alternating.push_back(i % 2 == 0 ? 0 : top);
  shapes.push_back({"alternating extremes", alternating});
  std::vector<uint32_t> random_values;
  for (int i = 0; i < 999; ++i) random_values.push_back(any(random));
  shapes.push_back({"random", random_values});
  // The literals in front move the start of the run through a group of eight. After 3 literals the
  // group still takes 5 values, so a run of 8 leaves 3 over.
  for (size_t literals = 0; literals < 9; ++literals) {
    for (size_t run : {7, 8, 9, 15, 16, 17, 700}) {
      std::vector<uint32_t> mixed;
      // The mask keeps the value within the width: at width 1 the literals become 0, 1, 0, 1 and
      // so on.
      for (size_t i = 0; i < literals; ++i) mixed.push_back(static_cast<uint32_t>(i) & top);
      mixed.insert(mixed.end(), run, top);
      for (size_t i = 0; i < 3; ++i) mixed.push_back(any(random));
      shapes.push_back({std::to_string(literals) + " literals then a run of " +
                            std::to_string(run),
                        mixed});
    }
  }
  std::vector<uint32_t> runs_of_random_length;
  std::uniform_int_distribution<int> run_length(1, 40);
  while (runs_of_random_length.size() < 5000) {
    runs_of_random_length.insert(runs_of_random_length.end(),
                                 static_cast<size_t>(run_length(random)), any(random));
  }
  shapes.push_back({"runs of random length", runs_of_random_length});
  return shapes;
}

TEST(HybridEncoderTest, RoundTripsEveryWidthAndShape) {
  for (int width = 0; width <= 32; ++width) {
    for (const auto& [name, values] : Shapes(width, static_cast<uint32_t>(width))) {
      SCOPED_TRACE("width " + std::to_string(width) + ": " + name);
      // Bytes already in the string must survive, since the encoder appends.
      std::string bytes = "prefix";
      AppendHybrid(values, width, &bytes);
      ASSERT_EQ(bytes.substr(0, 6), "prefix");
      size_t consumed = 0;
      EXPECT_EQ(DecodeHybrid(std::string_view(bytes).substr(6), width, values.size(), &consumed),
                values);
      // The decoder stops at the last value it was asked for, so a surplus run would show here.
      // For the empty shape no byte may be written.
      EXPECT_EQ(consumed, bytes.size() - 6) << "bytes after the last value";
    }
  }
}

// The format fixes these bytes: a run of 300 ones at width 1, then eight
// literals packed into one group with its header (1 group << 1 | 1).
TEST(HybridEncoderTest, WritesTheFormatsBytes) {
  std::vector<uint32_t> values(300, 1);
  std::string bytes;
  AppendHybrid(values, 1, &bytes);
  // The header is 300 << 1 = 600. Its low seven bits, 0x58, with the continuation bit give D8, the
  // rest is 04, and the repeated value takes one byte.
  EXPECT_EQ(bytes, std::string("\xD8\x04\x01", 3));

  bytes.clear();
  AppendHybrid(std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}, 3, &bytes);
  // 0..7 at 3 bits, least significant bit first: 10001000 11000110 11111010.
  EXPECT_EQ(bytes, std::string("\x03\x88\xC6\xFA", 4));
}

TEST(HybridEncoderTest, RepeatsCostARunNotABitPerValue) {
  std::vector<uint32_t> values(100000, 5);
  std::string bytes;
  AppendHybrid(values, 3, &bytes);
  // The header 200000 needs three varint bytes and the value one, where packing at 3 bits would
  // take 37500.
  EXPECT_LE(bytes.size(), 4u);
}

TEST(HybridEncoderTest, LevelsRoundTrip) {
  std::mt19937 random(7);
  for (const std::vector<uint8_t>& defined :
       {std::vector<uint8_t>(500, 1), std::vector<uint8_t>(500, 0), std::vector<uint8_t>{}}) {
    std::string bytes;
    AppendHybridLevels(defined, &bytes);
    const std::vector<uint32_t> expected(defined.begin(), defined.end());
    EXPECT_EQ(DecodeHybrid(bytes, 1, defined.size()), expected);
  }
  std::vector<uint8_t> mixed;
  // The defined entries are 7, not 1, so a level copied without being reduced to one bit would not
  // match.
  for (int i = 0; i < 3000; ++i) mixed.push_back(static_cast<uint8_t>(random() % 3 == 0 ? 0 : 7));
  std::string bytes;
  AppendHybridLevels(mixed, &bytes);
  std::vector<uint32_t> expected;
  for (uint8_t entry : mixed) expected.push_back(entry != 0 ? 1 : 0);
  EXPECT_EQ(DecodeHybrid(bytes, 1, mixed.size()), expected);
}

}  // namespace
}  // namespace rowhaul::parquet
