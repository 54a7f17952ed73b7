// The calendar and clock fields of date-time texts such as databases send:
// "2024-03-05", "13:45:30.5", "2024-03-05 13:45:30.123456 +05:30"; and the
// clock text every formatted time shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rowhaul {

// The fields as written. None is checked against the calendar: a zero month
// or day and dates such as 2001-02-31 come through as they are, for the
// caller to decide about.
struct DateTimeFields {
  bool has_date = false;
  bool has_time = false;
  bool has_seconds = false;  // the time has its ":SS" part
  int year = 0;              // 0 to 9999; negative before Christ
  int month = 0;             // 0 when there is no date
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanosecond = 0;  // fraction digits past the ninth are dropped
  std::optional<int> offset_minutes;  // east of UTC, when the text has one
};

// Reads "[-]YYYY-MM-DD", "HH:MM[:SS][.fraction]" or both, the time after a
// "T" or blanks, then an optional UTC offset: "+hh:mm", "-hh:mm" or "Z".
// Blanks may stand before, between and after the parts. The fields have
// fixed digit counts (years four, the others two); the fraction has any
// number of digits. None for any other text.
std::optional<DateTimeFields> ParseDateTimeText(std::string_view text);

// For AppendClockText: up to nine fraction digits, trailing zeros removed,
// and none (nor the point) for a whole second.
inline constexpr int kTrimmedFraction = -1;

// Appends "HH:MM:SS", two digits each (hours take more past 99), then "."
// and the first `fraction_digits` (up to 9) digits of the nanoseconds, none
// for 0, or as kTrimmedFraction says.
void AppendClockText(uint64_t hours, int minute, int second, int32_t nanosecond,
                     int fraction_digits, std::string* out);

}  // namespace rowhaul
