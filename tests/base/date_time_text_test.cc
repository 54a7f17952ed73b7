/*
 * Checks which date and time texts ParseDateTimeText takes, what it returns for them, and how
 * AppendClockText writes a time of day. One table compares each returned field, a second expects
 * an empty optional, and a third covers the written form. The tests share no state.
 */
#include "base/date_time_text.h"

#include <gtest/gtest.h>

namespace rowhaul {
namespace {

// Expected parts of one text. A part that the text lacks is expected as zero, and the has_ flags
// tell it from a written zero: 13:45 has second 0 with has_seconds false. Table rows fill the
// members by position, so their order matters.
struct Fields {
  int year, month, day, hour, minute, second;
  int32_t nanosecond;
  bool has_date, has_time, has_seconds;
  std::optional<int> offset_minutes;
};

TEST(DateTimeTextTest, FieldsAsWritten) {
  struct Case {
    const char* text;
    Fields want;
  };
  const std::optional<int> none;
  // Offsets are signed minutes: +05:30 gives 5 * 60 + 30 = 330, and -00:30 gives -30, so the sign
  // must survive a zero hour. A fraction is scaled to nanoseconds, .5 becoming 500000000, and
  // digits past the ninth are dropped.
  const Case cases[] = {
      {"2024-03-05", {2024, 3, 5, 0, 0, 0, 0, true, false, false, none}},
      {"2024-03-05 13:45:30", {2024, 3, 5, 13, 45, 30, 0, true, true, true, none}},
      {"2024-03-05T13:45:30.123456", {2024, 3, 5, 13, 45, 30, 123456000, true, true, true, none}},
      {"2001-02-29 23:59:59.999999", {2001, 2, 29, 23, 59, 59, 999999000, true, true, true, none}},
      // Not checked against the calendar: the caller decides about them.
      {"2001-02-31", {2001, 2, 31, 0, 0, 0, 0, true, false, false, none}},
      {"0000-00-00 00:00:00", {0, 0, 0, 0, 0, 0, 0, true, true, true, none}},
      {"2001-01-00", {2001, 1, 0, 0, 0, 0, 0, true, false, false, none}},
      {"-0044-03-15", {-44, 3, 15, 0, 0, 0, 0, true, false, false, none}},
      {"13:45", {0, 0, 0, 13, 45, 0, 0, false, true, false, none}},
      {"13:45:30.5", {0, 0, 0, 13, 45, 30, 500000000, false, true, true, none}},
      {"13:45:30.1234567891", {0, 0, 0, 13, 45, 30, 123456789, false, true, true, none}},
      {"13:45:30.", {0, 0, 0, 13, 45, 30, 0, false, true, true, none}},
      {"2024-03-05 13:45:30 +05:30", {2024, 3, 5, 13, 45, 30, 0, true, true, true, 330}},
      {"2024-03-05 13:45:30-03:00", {2024, 3, 5, 13, 45, 30, 0, true, true, true, -180}},
      {"2024-03-05T13:45:30Z", {2024, 3, 5, 13, 45, 30, 0, true, true, true, 0}},
      {"13:45:30 -00:30", {0, 0, 0, 13, 45, 30, 0, false, true, true, -30}},
      {"2024-03-05 +08:00", {2024, 3, 5, 0, 0, 0, 0, true, false, false, 480}},
      {"  2024-03-05   13:45:30  ", {2024, 3, 5, 13, 45, 30, 0, true, true, true, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<DateTimeFields> got = ParseDateTimeText(c.text);
    // Stops at a refusal, because the reads below need a value.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->year, c.want.year);
    EXPECT_EQ(got->month, c.want.month);
    EXPECT_EQ(got->day, c.want.day);
    EXPECT_EQ(got->hour, c.want.hour);
    EXPECT_EQ(got->minute, c.want.minute);
    EXPECT_EQ(got->second, c.want.second);
    EXPECT_EQ(got->nanosecond, c.want.nanosecond);
    EXPECT_EQ(got->has_date, c.want.has_date);
    EXPECT_EQ(got->has_time, c.want.has_time);
    EXPECT_EQ(got->has_seconds, c.want.has_seconds);
    // Compares two optionals, so the 0 of a trailing Z differs from no offset.
    EXPECT_EQ(got->offset_minutes, c.want.offset_minutes);
  }
}

TEST(DateTimeTextTest, OtherTextsAreRefused) {
  // Near misses of the accepted forms: an offset needs its colon and both digit pairs, and cannot
  // stand without a date or time.
  for (const char* text : {"", " ", "2024", "2024-3-05", "2024-03-5", "20240305", "2024/03/05",
                           "2024-03-05x", "2024-03-05 13", "2024-03-05 13:4", "13:45:3",
                           "13:45:30 +0530", "13:45:30 +05", "+05:30", "Z", "13:45:30 Z Z",
                           "2024-03-05 13:45:30 UTC", "-2024-03", "2024-0a-05", "1e3"}) {
    EXPECT_FALSE(ParseDateTimeText(text).has_value()) << '"' << text << '"';
  }
}

TEST(DateTimeTextTest, ClockText) {
  // The fraction is cut, not rounded: 123456789 with 4 digits gives .1234 although the next digit
  // is 5. Asking for 12 digits still yields nine, and hours may grow past two digits.
  const struct Case {
    uint64_t hours;
    int minute, second;
    int32_t nanosecond;
    int fraction_digits;
    const char* want;
  } cases[] = {
      {0, 0, 0, 0, kTrimmedFraction, "00:00:00"},
      {9, 5, 7, 250000000, kTrimmedFraction, "09:05:07.25"},
      {23, 59, 59, 1, kTrimmedFraction, "23:59:59.000000001"},
      {23, 59, 59, 999999999, kTrimmedFraction, "23:59:59.999999999"},
      {838, 59, 59, 0, 0, "838:59:59"},
      {100, 0, 0, 0, 3, "100:00:00.000"},
      {1, 2, 3, 120000000, 6, "01:02:03.120000"},
      {1, 2, 3, 123456789, 4, "01:02:03.1234"},
      {1, 2, 3, 123456789, 12, "01:02:03.123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string text = "T";
    AppendClockText(c.hours, c.minute, c.second, c.nanosecond, c.fraction_digits, &text);
    EXPECT_EQ(text, std::string("T") + c.want);
  }
}

}  // namespace
}  // namespace rowhaul
