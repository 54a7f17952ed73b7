/*
 * Checks how split keys are read, written and cut into ranges. Text or a server value becomes a
 * SplitKey, a kind with a 64-bit position that counts days for dates and seconds for date-times
 * from 1970. SplitCuts divides the span between two positions, MakeSplitRanges turns the cuts into
 * ranges, and RangeQuery and BoundsQuery put them into SQL. The expected SQL is compared as exact
 * text, so spacing and parentheses matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "app/copy/split_key.h"
#include "app/copy/split_ranges.h"

namespace rowhaul::app {
namespace {

SplitKey Key(std::string_view text) {
  Result<SplitKey> key = ParseSplitKey(text);
  EXPECT_TRUE(key.ok()) << text << ": " << key.status().message();
  return key.ok() ? *key : SplitKey{};
}

// Fractions of a second are dropped toward the past: 23:59:59.999 on the last day of 1969 is -1,
// not 0. Refused are one more than the largest int64, days the calendar lacks, a time without
// seconds and a time with an offset.
TEST(SplitKeyTest, ParsesIntegersDatesAndDateTimes) {
  const struct {
    const char* text;
    KeyKind kind;
    int64_t position;
  } valid[] = {
      {"-42", KeyKind::kInteger, -42},
      {"-9223372036854775808", KeyKind::kInteger, std::numeric_limits<int64_t>::min()},
      {"1970-01-01", KeyKind::kDate, 0},
      {"1969-12-31", KeyKind::kDate, -1},
      {"2000-03-01", KeyKind::kDate, 11017},
      {"2024-02-29", KeyKind::kDate, 19782},
      {"0001-01-01", KeyKind::kDate, -719162},
      {"1970-01-02 00:00:01", KeyKind::kDateTime, 86401},
      {"1969-12-31T23:59:59.999", KeyKind::kDateTime, -1},
  };
  for (const auto& c : valid) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Key(c.text), (SplitKey{c.kind, c.position}));
  }
  const char* invalid[] = {"",           "1.5",        "9223372036854775808", "1-2",
                           "2023-02-29", "2024-13-01", "2024-03-05 13:45",    "abc",
                           "2024-03-05 13:45:30+01:00"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseSplitKey(text).ok());
  }
}

// Every day over four centuries, both sides of 1970, comes back as written.
TEST(SplitKeyTest, TextRoundTrips) {
  // ASSERT stops at the first bad day instead of reporting up to 300001 of them.
  for (int64_t days = -150000; days <= 150000; days += 1) {
    const SplitKey date{KeyKind::kDate, days};
    ASSERT_EQ(Key(SplitKeyText(date)), date) << SplitKeyText(date);
  }
  // This is 400 days before 1970 plus 1 h 2 min 3 s (3723 s). Division that truncates toward zero
  // would give day -399, so the day has to be rounded down to -400.
  const SplitKey moment{KeyKind::kDateTime, -86400 * 400 + 3723};
  EXPECT_EQ(SplitKeyText(moment), "1968-11-27 01:02:03");
  EXPECT_EQ(Key(SplitKeyText(moment)), moment);
  // Year 0 is a leap year in the Gregorian calendar carried backwards, so its February 29 is
  // valid, and years before it keep their minus sign.
  for (const char* text : {"-0001-03-01", "0000-02-29", "-9999-12-31 23:59:59"}) {
    EXPECT_EQ(SplitKeyText(Key(text)), text);
  }
  EXPECT_EQ(SplitKeySql(Key("2024-01-02")), "DATE '2024-01-02'");
  EXPECT_EQ(SplitKeySql(Key("2024-01-02 03:04:05")), "TIMESTAMP '2024-01-02 03:04:05'");
  EXPECT_EQ(SplitKeySql(Key("-7")), "-7");
}

sql::ColumnInfo Column(sql::ColumnKind kind, int scale = 0) {
  sql::ColumnInfo column;
  column.name = "k";
  column.kind = kind;
  column.scale = scale;
  return column;
}

sql::Value TextOf(std::string_view text) {
  sql::Value value;
  value.kind = sql::Value::Kind::kText;
  value.bytes = text;
  return value;
}

// The key, "NULL", or "error".
std::string FromValue(const sql::Value& value, const sql::ColumnInfo& column) {
  // A failed Result and an empty optional are kept apart, since a NULL from the server is a valid
  // answer and not an error.
  Result<std::optional<SplitKey>> key = SplitKeyFromValue(value, column);
  if (!key.ok()) return "error";
  if (!key->has_value()) return "NULL";
  return std::string(KeyKindName((*key)->kind)) + " " + SplitKeyText(**key);
}

// The column's kind decides the kind of key. A native time in a date column loses its time of day,
// while text with a time in such a column is refused. A decimal column with a scale is refused
// even when the value is whole.
TEST(SplitKeyTest, KeysFromServerValues) {
  sql::Value big;
  big.kind = sql::Value::Kind::kUint;
  // 2^63 is one more than the largest int64, the smallest unsigned value that has no position.
  big.uint_value = 1ULL << 63;
  sql::Value moment;
  moment.kind = sql::Value::Kind::kTime;
  moment.time.year = 1970;
  moment.time.month = 1;
  moment.time.day = 2;
  moment.time.second = 5;
  const struct {
    const char* name;
    sql::Value value;
    sql::ColumnInfo column;
    const char* key;
  } cases[] = {
      {"unsigned beyond int64", big, Column(sql::ColumnKind::kUnsignedInteger), "error"},
      {"decimal text", TextOf("-12"), Column(sql::ColumnKind::kDecimal), "integer -12"},
      {"decimal with a fraction", TextOf("-12"), Column(sql::ColumnKind::kDecimal, 2), "error"},
      {"text column", TextOf("-12"), Column(sql::ColumnKind::kText), "error"},
      {"native date-time", moment, Column(sql::ColumnKind::kDateTime),
       "datetime 1970-01-02 00:00:05"},
      {"native date", moment, Column(sql::ColumnKind::kDate), "date 1970-01-02"},
      {"date text of a date-time column", TextOf("2024-01-02"),
       Column(sql::ColumnKind::kInstant), "datetime 2024-01-02 00:00:00"},
      {"date-time text of a date column", TextOf("2024-01-02 10:00:00"),
       Column(sql::ColumnKind::kDate), "error"},
      {"NULL", sql::Value{}, Column(sql::ColumnKind::kSignedInteger), "NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromValue(c.value, c.column), c.key);
  }
}

// The expected cuts equal low + floor(i * (high - low + 1) / splits) for i from 1 to splits - 1.
// For 1..10 in three parts that is 1 + 3 = 4 and 1 + 6 = 7. With fewer values than splits, cuts
// repeat and some ranges are empty. The full int64 span is 2^64, which does not fit in 64 bits.
TEST(SplitRangesTest, CutsAreEqualAndCoverTheBounds) {
  const struct {
    int64_t low, high;
    int splits;
    std::vector<int64_t> cuts;
  } cases[] = {
      {1, 10, 3, {4, 7}},
      {-5, 4, 2, {0}},
      {5, 5, 3, {5, 5}},
      {0, 1, 4, {0, 1, 1}},
      {1, 1000, 1, {}},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 2, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    EXPECT_EQ(SplitCuts(c.low, c.high, c.splits), c.cuts);
  }
}

TEST(SplitRangesTest, QueriesOfEachRange) {
  const std::vector<SplitRange> ranges = MakeSplitRanges(Key("1"), Key("10"), 3);
  ASSERT_EQ(ranges.size(), 3u);
  // The first range has no lower limit and takes the NULL keys, and the last has no upper limit,
  // so rows outside 1..10 still land in exactly one range. A cut belongs to the range above it.
  const char* conditions[] = {"(`k` < 4 OR `k` IS NULL)", "(`k` >= 4 AND `k` < 7)",
                              "(`k` >= 7)"};
  for (size_t index = 0; index < ranges.size(); ++index) {
    EXPECT_EQ(RangeCondition(ranges[index], "`k`"), conditions[index]);
  }
  EXPECT_EQ(RangeQuery("SELECT * FROM t", ranges[1], "`k`"),
            "SELECT * FROM (SELECT * FROM t) rowhaul_split WHERE (`k` >= 4 AND `k` < 7)");
  EXPECT_EQ(RangeQuery("SELECT a FROM t WHERE {split} OR b IN (SELECT c FROM u WHERE {split})",
                       ranges[2], "`k`"),
            "SELECT a FROM t WHERE (`k` >= 7) OR b IN (SELECT c FROM u WHERE (`k` >= 7))");
  // A single range has no limit on either side, so its condition is always true and keeps NULL
  // keys as well.
  EXPECT_EQ(RangeCondition(MakeSplitRanges(Key("1"), Key("10"), 1)[0], "`k`"), "(1 = 1)");
  // Ten days in two parts put the cut five days after January 1, on January 6.
  EXPECT_EQ(RangeCondition(MakeSplitRanges(Key("2024-01-01"), Key("2024-01-10"), 2)[1], "\"d\""),
            "(\"d\" >= DATE '2024-01-06')");
  // The bounds are what this query is to find, so the marker becomes a condition that is always
  // true.
  EXPECT_EQ(BoundsQuery("SELECT k FROM t WHERE {split}", "`k`"),
            "SELECT MIN(`k`), MAX(`k`) FROM (SELECT k FROM t WHERE (1 = 1)) rowhaul_split");
}

}  // namespace
}  // namespace rowhaul::app
