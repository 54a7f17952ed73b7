/*
 * Checks the shortening of long minimum and maximum values. A lower bound is a prefix cut at a
 * character boundary; an upper bound is that prefix with its last character raised, dropping
 * characters that cannot be raised. Text that is not UTF-8 is handled byte by byte.
 */
#include "parquet/file/statistics_truncation.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace rowhaul::parquet {
namespace {

TEST(StatisticsTruncationTest, ShortBoundsOfLongValues) {
  const std::string e_acute = "\xC3\xA9";             // U+00E9
  const std::string last_bmp = "\xEF\xBF\xBF";        // U+FFFF
  const std::string before_surrogates = "\xED\x9F\xBF";  // U+D7FF
  const std::string top = "\xF4\x8F\xBF\xBF";         // U+10FFFF
  struct Case {
    const char* name;
    std::string value;
    size_t limit;
    // Empty when the value fits the limit, or, for the upper bound alone, when no character can be
    // raised. An upper bound may exceed the limit: raising 0x7F gives C2 80, three bytes with the
    // "a" under a limit of 2.
    std::optional<std::string> lower, upper;
  };
  const Case cases[] = {
      {"fits", "abcd", 4, std::nullopt, std::nullopt},
      {"ascii", "abcdef", 4, "abcd", "abce"},
      {"cut inside a character", "ab" + e_acute + "z", 3, "ab", "ac"},
      {"raised character", "a" + e_acute + "zz", 3, "a" + e_acute, "a\xC3\xAA"},
      {"0x7F grows a byte", "a\x7F" "bc", 2, "a\x7F", "a\xC2\x80"},
      {"U+FFFF to U+10000", "a" + last_bmp + "b", 4, "a" + last_bmp,
       "a\xF0\x90\x80\x80"},
      {"skips the surrogates", before_surrogates + "b", 3, before_surrogates,
       "\xEE\x80\x80"},
      {"drops U+10FFFF", "a" + top + "b", 5, "a" + top, "b"},
      {"nothing to raise", top + top + "b", 8, top + top, std::nullopt},
      {"bytes that are no UTF-8", "a\xFF\xFE" "b", 3, "a\xFF\xFE", "a\xFF\xFF"},
      {"0xFF bytes dropped", "a\xFF\xFF" "b", 3, "a\xFF\xFF", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> lower = ShortenedLowerBound(c.value, c.limit);
    const std::optional<std::string> upper = ShortenedUpperBound(c.value, c.limit);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
    if (lower) { EXPECT_LE(*lower, c.value); }
    // Must be strictly greater, as the cut-off tail makes the value larger than its prefix.
    // std::string compares bytes as unsigned, so bytes above 0x7F sort last.
    if (upper) { EXPECT_GT(*upper, c.value); }
    if (upper && IsValidUtf8(c.value)) { EXPECT_TRUE(IsValidUtf8(*upper)); }
  }
}

TEST(StatisticsTruncationTest, DefaultLimitKeepsShortValuesWhole) {
  EXPECT_FALSE(ShortenedLowerBound(std::string(kStatisticsValueLimit, 'x')));
  EXPECT_FALSE(ShortenedUpperBound(std::string(kStatisticsValueLimit, 'x')));
  EXPECT_EQ(ShortenedLowerBound(std::string(kStatisticsValueLimit + 1, 'x'))->size(),
            kStatisticsValueLimit);
}

}  // namespace
}  // namespace rowhaul::parquet
