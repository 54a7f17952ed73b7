// The texts the DM client makes of decimal, date-time and interval values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql/driver.h"

namespace rowhaul::dm {

// A decimal given as a sign, a digit string and a power of ten, in plain
// notation: 12.50 -> "12.5", 0.05 -> "0.05", 100 -> "100". Drops one final
// fractional zero, as the client's decimal format does.
std::string DecimalText(bool negative, std::string_view digits, int power);

// Normalises a decimal text a driver gives ("12.50", "-.5", "1.2E+3") into
// plain notation without trailing fractional zeros or a bare point. None
// when `text` is not a decimal number.
std::optional<std::string> NormalizeDecimalText(std::string_view text);

enum class IntervalKind {
  kYear, kYearToMonth, kMonth, kDay, kDayToHour, kDayToMinute, kDayToSecond,
  kHour, kHourToMinute, kHourToSecond, kMinute, kMinuteToSecond, kSecond, kOther,
};

struct IntervalValue {
  IntervalKind kind = IntervalKind::kOther;
  bool negative = false;
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction_micros = 0;
  int leading_precision = 0;  // p: digits of the leading field at least
  int seconds_scale = 0;      // s: fraction digits shown
};

// "INTERVAL '01-02' YEAR(2) TO MONTH", "INTERVAL -'01 02:03:04.500000' DAY(2)
// TO SECOND(6)" and so on; "INTERVAL " for an unknown kind.
std::string IntervalText(const IntervalValue& value);

// A point in time from date and time fields; a month or day of 0 becomes 1.
sql::TimePoint MakeTimePoint(int year, int month, int day, int hour, int minute,
                             int second, int32_t nanosecond, int offset_minutes);

// A point in time from a date-time text (the forms ParseDateTimeText reads:
// a date, a time of day or both, with an optional UTC offset). Values
// without an offset get `default_offset_minutes`; a time of day alone lies on
// 0000-01-01; a zero month or day becomes 1.
std::optional<sql::TimePoint> ParseTimeText(std::string_view text,
                                            int default_offset_minutes);

}  // namespace rowhaul::dm
