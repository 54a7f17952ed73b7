/*
 * Checks the conversions between driver values and the forms the backend works with: decimals and
 * intervals to text, time texts to time points, and ODBC column descriptions to value classes.
 * Each function is called directly on a table of inputs, with no driver or connection involved.
 * The parsers return an empty optional for text they can't read, and that is tested next to the
 * accepted forms.
 */
#include "backends/dm/dm_value_text.h"

#include <gtest/gtest.h>

#include "backends/dm/odbc_type_map.h"

namespace rowhaul::dm {
namespace {

TEST(DmValueTextTest, DecimalTexts) {
  struct Case {
    bool negative;
    const char* digits;
    int power;
    const char* text;
  };
  // The value is the digits times ten to `power`: "1250" with -2 is 12.50, written 12.5. Leading
  // zeros go but one digit stays before the point, so "05" with -2 is 0.05, and a positive power
  // appends zeros, "01" with 2 being 100.
  const Case cases[] = {
      {false, "05", -1, "0.5"},   {false, "1250", -2, "12.5"}, {true, "0005", -3, "-0.005"},
      {false, "01", 2, "100"},    {false, "05", -2, "0.05"},   {false, "00", 0, "0"},
      {true, "25", -2, "-0.25"},  {false, "1200", -2, "12.0"},  // only one zero goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecimalText(c.negative, c.digits, c.power), c.text);
  }
}

// Unlike DecimalText, this drops all trailing zeros of the fraction: 0.000 becomes 0. Exponents
// are worked into the digits, so 5e-3 becomes 0.005. The 38-digit case must come back unchanged,
// which rules out a detour through double.
TEST(DmValueTextTest, DriverDecimalTextsBecomePlainNotation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"0.5", "0.5"},     {"12.50", "12.5"},  {"-0.005", "-0.005"}, {"100", "100"},
      {"0.05", "0.05"},   {"0", "0"},         {"0.000", "0"},       {"-.5", "-0.5"},
      {"12.", "12"},      {"1.2E+3", "1200"}, {"5e-3", "0.005"},    {"007.100", "7.1"},
      {"-12345678901234567890123456789012345678", "-12345678901234567890123456789012345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeDecimalText(c.in), c.out);
  }
  // The whole text has to be a number: a lone sign, an exponent without digits and even one
  // trailing space are refused.
  for (const char* bad : {"", "-", "1.2.3", "abc", "1e", "1 "}) {
    EXPECT_FALSE(NormalizeDecimalText(bad).has_value()) << bad;
  }
}

TEST(DmValueTextTest, IntervalTexts) {
  struct Case {
    IntervalValue value;
    const char* text;
  };
  using K = IntervalKind;
  // After kind and sign come year, month, day, hour, minute, second, microseconds, leading
  // precision and seconds precision. The leading field is padded to its precision but never cut: 7
  // at precision 4 gives 0007, 123 at precision 2 stays 123. The fraction is taken from six
  // digits, so 1234 is 001234 and gives .001 at precision 3; precision 0 leaves out the point too.
  // The sign stands outside the quotes, and kOther yields the bare keyword without it.
  const Case cases[] = {
      {{K::kYearToMonth, false, 1, 2, 0, 0, 0, 0, 0, 2, 0}, "INTERVAL '01-02' YEAR(2) TO MONTH"},
      {{K::kDayToSecond, true, 0, 0, 1, 2, 3, 4, 500000, 2, 6},
       "INTERVAL -'01 02:03:04.500000' DAY(2) TO SECOND(6)"},
      {{K::kYear, false, 7, 0, 0, 0, 0, 0, 0, 4, 0}, "INTERVAL '0007' YEAR(4)"},
      {{K::kMonth, true, 0, 14, 0, 0, 0, 0, 0, 2, 0}, "INTERVAL -'14' MONTH(2)"},
      {{K::kDay, false, 0, 0, 3, 0, 0, 0, 0, 1, 0}, "INTERVAL '3' DAY(1)"},
      {{K::kDayToHour, false, 0, 0, 3, 4, 0, 0, 0, 2, 0}, "INTERVAL '03 04' DAY(2) TO HOUR"},
      {{K::kDayToMinute, false, 0, 0, 3, 4, 5, 0, 0, 2, 0},
       "INTERVAL '03 04:05' DAY(2) TO MINUTE"},
      {{K::kHour, false, 0, 0, 0, 123, 0, 0, 0, 2, 0}, "INTERVAL '123' HOUR(2)"},
      {{K::kHourToMinute, false, 0, 0, 0, 1, 2, 0, 0, 2, 0}, "INTERVAL '01:02' HOUR(2) TO MINUTE"},
      {{K::kHourToSecond, false, 0, 0, 0, 1, 2, 3, 0, 2, 0},
       "INTERVAL '01:02:03' HOUR(2) TO SECOND(0)"},
      {{K::kMinute, false, 0, 0, 0, 0, 9, 0, 0, 3, 0}, "INTERVAL '009' MINUTE(3)"},
      {{K::kMinuteToSecond, false, 0, 0, 0, 0, 9, 8, 1234, 2, 3},
       "INTERVAL '09:08.001' MINUTE(2) TO SECOND(3)"},
      {{K::kSecond, false, 0, 0, 0, 0, 0, 5, 250000, 2, 2}, "INTERVAL '05.25' SECOND(2, 2)"},
      {{K::kOther, true, 1, 0, 0, 0, 0, 0, 0, 2, 0}, "INTERVAL "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IntervalText(c.value), c.text);
  }
}

TEST(DmValueTextTest, TimeTextsWithAndWithoutOffsets) {
  struct Case {
    const char* text;
    sql::TimePoint point;
  };
  // An offset in the text wins over the 480 passed below, and its sign covers the minutes too:
  // -03:30 is -(3 * 60 + 30) = -210. Z means 0, which differs from the fallback and so shows that
  // it was read. A time alone falls on January 1 of year 0, a date alone at midnight.
  const Case cases[] = {
      {"13:45:30.5", {0, 1, 1, 13, 45, 30, 500000000, 480}},
      {"2024-03-05", {2024, 3, 5, 0, 0, 0, 0, 480}},
      {"2024-03-05 13:45:30.123456 +05:30", {2024, 3, 5, 13, 45, 30, 123456000, 330}},
      {"2024-03-05 13:45:30-08:00", {2024, 3, 5, 13, 45, 30, 0, -480}},
      {"13:45:30.123456789 -03:30", {0, 1, 1, 13, 45, 30, 123456789, -210}},
      {"2024-03-05T01:02:03Z", {2024, 3, 5, 1, 2, 3, 0, 0}},
      {"-0044-03-15 12:00:00 +01:00", {-44, 3, 15, 12, 0, 0, 0, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<sql::TimePoint> point = ParseTimeText(c.text, 480);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->year, c.point.year);
    EXPECT_EQ(point->month, c.point.month);
    EXPECT_EQ(point->day, c.point.day);
    EXPECT_EQ(point->hour, c.point.hour);
    EXPECT_EQ(point->minute, c.point.minute);
    EXPECT_EQ(point->second, c.point.second);
    EXPECT_EQ(point->nanosecond, c.point.nanosecond);
    EXPECT_EQ(point->offset_minutes, c.point.offset_minutes);
  }
  // A malformed offset fails the whole text, even after a valid date; it doesn't fall back to the
  // default offset.
  for (const char* bad : {"", "noon", "13:4", "2024-03-05 +5"}) {
    EXPECT_FALSE(ParseTimeText(bad, 0).has_value()) << bad;
  }
  // Zero month and day are raised to 1.
  const sql::TimePoint date = MakeTimePoint(0, 0, 0, 1, 2, 3, 0, 0);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
}

TEST(OdbcTypeMapTest, ClassesBySqlTypeAndName) {
  struct Case {
    int sql_type;
    const char* type_name;
    int scale;
    ValueClass value_class;
  };
  // The SQL type alone does not decide: -7 is a bit or a boolean and -4 is long bytes or a
  // structured value, depending on the name. For 92 and 93 the words "with time zone" or "with
  // local time zone", in either case, make the column zoned, while TIMEZONE_TS does not. Types 94
  // and 95 are zoned even under a plain name. The unrecognized -9999 ends up as text.
  const Case cases[] = {
      {-7, "BIT", 0, ValueClass::kBit},          {-7, "boolean", 0, ValueClass::kBool},
      {-6, "TINYINT", 0, ValueClass::kInt},      {3, "DECIMAL", 2, ValueClass::kDecimal},
      {7, "REAL", 0, ValueClass::kFloat32},      {8, "DOUBLE", 0, ValueClass::kFloat64},
      {92, "TIME", 0, ValueClass::kTimeText},    {93, "TIMESTAMP", 6, ValueClass::kTimestamp},
      {93, "TIMESTAMP WITH TIME ZONE", 6, ValueClass::kZonedText},
      {93, "timestamp(6) with local time zone", 6, ValueClass::kZonedText},
      {92, "Time With Time Zone", 6, ValueClass::kZonedText},
      {95, "TIMESTAMP", 6, ValueClass::kZonedText},
      {94, "TIME", 6, ValueClass::kZonedText},
      {-155, "DATETIMEOFFSET", 7, ValueClass::kZonedText},
      {93, "TIMEZONE_TS", 6, ValueClass::kTimestamp},
      {-4, "BLOB", 0, ValueClass::kLongBytes},   {-4, "CLASS", 5, ValueClass::kStructured},
      {-1, "CLOB", 0, ValueClass::kLongText},    {110, "INTERVAL DAY TO SECOND", 6, ValueClass::kInterval},
      {-9999, "ROWID", 0, ValueClass::kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    EXPECT_EQ(ClassifyOdbcColumn(c.sql_type, c.type_name, c.scale), c.value_class);
  }
}

}  // namespace
}  // namespace rowhaul::dm
