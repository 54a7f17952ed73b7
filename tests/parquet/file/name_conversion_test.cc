/*
 * Pins ConvertName, which capitalises a leading ASCII letter, writes each byte outside letters,
 * digits and underscore as its decimal value, and puts Pq_ before names that start with anything
 * but a letter. A space is byte 32, so "a b" becomes "A32b".
 */
#include "tests/support/name_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace rowhaul::parquet {
namespace {

TEST(NameConversionTest, KeepsWordBytesAndSpellsOutTheRest) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", ""},
      {"id", "Id"},
      {"Id", "Id"},
      {"ID", "ID"},
      {"user_name", "User_name"},
      {"a b", "A32b"},
      {"COUNT(id)", "COUNT40id41"},
      {"1st", "Pq_1st"},
      {"_x", "Pq__x"},
      {"./config.parquet", "Pq_4647config46parquet"},
      {"caf\xC3\xA9", "Caf195169"},
      {"\xC3\xA9t\xC3\xA9", "Pq_195169t195169"},
      {std::string("a\0b", 3), "A0b"},
      {"\x01\x7F\xFF", "Pq_1127255"},
  };
  for (const auto& [text, expected] : kCases) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string converted = ConvertName(text);
    EXPECT_EQ(converted, expected);
    EXPECT_EQ(ConvertName(converted), converted);  // a fixed point
  }
}

// Were the prefix itself changed by conversion, prefixed names would change again when converted
// twice.
TEST(NameConversionTest, PrefixIsAStableInternalName) {
  const std::string prefix(kInternalNamePrefix);
  ASSERT_FALSE(prefix.empty());
  EXPECT_TRUE(prefix[0] >= 'A' && prefix[0] <= 'Z');
  EXPECT_EQ(ConvertName(prefix), prefix);
}

}  // namespace
}  // namespace rowhaul::parquet
