/*
 * Checks that integers and doubles are stored and loaded with the lowest byte first, one at a
 * time, from spans, at odd addresses and from fewer bytes than the type holds.
 */
#include "base/little_endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace rowhaul {
namespace {

// The least significant byte comes first, at any alignment.
TEST(LittleEndianTest, BytesRunFromTheLeastSignificant) {
  std::string bytes;
  AppendLittleEndian<uint32_t>(0x01020304, &bytes);
  AppendLittleEndian<int16_t>(-2, &bytes);
  // As a 16-bit value -2 is 0xFFFE, hence FE before FF.
  EXPECT_EQ(bytes, std::string("\x04\x03\x02\x01\xFE\xFF", 6));

  char unaligned[1 + sizeof(double)] = {};
  StoreLittleEndian(-0.0, unaligned + 1);
  // The double starts at index 1, so its top byte, which holds the sign, is at 1 + 7 = 8.
  EXPECT_EQ(unaligned[8], '\x80');
  // Tests the sign bit because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(LoadLittleEndian<double>(unaligned + 1)));
  EXPECT_EQ(LoadLittleEndian<uint16_t>(bytes.data() + 1), 0x0203);

  // Loads just the bytes 04 03 02; the upper five count as zero.
  EXPECT_EQ(LoadLittleEndian<uint64_t>(bytes.data(), 3), 0x020304u);

  const int64_t values[] = {std::numeric_limits<int64_t>::min(), -1, 258};
  std::string many;
  AppendLittleEndian(std::span<const int64_t>(values), &many);
  ASSERT_EQ(many.size(), 24u);
  EXPECT_EQ(LoadLittleEndian<int64_t>(many.data() + 16), 258);
  // 258 is 0x0102, so its bytes begin 02 01.
  EXPECT_EQ(many.substr(16, 2), "\x02\x01");
}

}  // namespace
}  // namespace rowhaul
