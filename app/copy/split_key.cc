/*
 * Places integers, dates and date-times on one signed 64-bit line and brings them back, so that a
 * split needs nothing but integer arithmetic. Text comes in through ParseSplitKey and driver
 * values through SplitKeyFromValue, which hands values sent as text to the same parser. Both ways
 * build calendar keys in KeyFromFields, so an impossible date is refused either way. SplitKeyText
 * is the way back, and SplitKeySql wraps its output as a literal. The functions share no state; a
 * position means nothing without the kind stored beside it.
 */
#include "app/copy/split_key.h"

#include <cstdio>
#include <limits>

#include "base/date_time_text.h"

namespace rowhaul::app {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table directly, so the caller must have checked that it is 1 to 12, as
// KeyFromFields does.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, counted in whole
// 400-year eras of 146097 days so that negative years need no special case.
int64_t DaysFromDate(int64_t year, int month, int day) {
  // With March first, the leap day is the last day of its year and shifts no other month. For
  // 2024-03-05 the steps below give era 5, year of era 24, day of year 4 and day of era 8770,
  // hence 5 * 146097 + 8770 - 719468 = 19787.
  const int64_t shifted_year = month <= 2 ? year - 1 : year;  // years begin in March
  // C++ division truncates toward zero; subtracting 399 first makes negative years round down, so
  // year -1 falls in era -1 and year_of_era stays within 0 to 399.
  const int64_t era = (shifted_year >= 0 ? shifted_year : shifted_year - 399) / 400;
  const int64_t year_of_era = shifted_year - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31 for
  // April, 61 for May.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct Date {
  int64_t year;
  int month;
  int day;
};

// The inverse of DaysFromDate; the two must keep the same March-based year and the same offset of
// 719468.
Date DateFromDays(int64_t days) {
  const int64_t shifted = days + 719468;
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t day_of_era = shifted - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096, they give 145999 / 365 = 399, where a plain division would give 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February were counted with the year before, so they get their calendar year back
  // here.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds down instead of toward zero, for a positive divisor: second -1 belongs to day -1
// (1969-12-31), not to day 0.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

Result<SplitKey> KeyFromFields(const DateTimeFields& fields, bool want_time) {
  // The month is tested before DaysInMonth uses it as an index; a date with month or day 0 is
  // refused here too.
  if (fields.month < 1 || fields.month > 12 || fields.day < 1 ||
      fields.day > DaysInMonth(fields.year, fields.month)) {
    return Status::Error("not a calendar date");
  }
  const int64_t days = DaysFromDate(fields.year, fields.month, fields.day);
  // Without want_time any time of day in the fields is dropped.
  if (!want_time) return SplitKey{KeyKind::kDate, days};
  const int64_t seconds = fields.hour * 3600 + fields.minute * 60 + fields.second;
  return SplitKey{KeyKind::kDateTime, days * kSecondsPerDay + seconds};
}

Result<SplitKey> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  // Nineteen digits stay below 2^64, so the loop cannot wrap the unsigned magnitude. Leading zeros
  // count toward the nineteen.
  if (digits.empty() || digits.size() > 19) return Status::Error("not a 64-bit integer");
  uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Status::Error("not an integer");
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  // The negative side reaches one further, to 9223372036854775808.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) +
                         (negative ? 1 : 0);
  if (magnitude > limit) return Status::Error("beyond the 64-bit integer range");
  // Negating in unsigned arithmetic lets INT64_MIN through without a signed overflow.
  const int64_t value = negative ? static_cast<int64_t>(0 - magnitude)
                                 : static_cast<int64_t>(magnitude);
  return SplitKey{KeyKind::kInteger, value};
}

}  // namespace

const char* KeyKindName(KeyKind kind) {
  switch (kind) {
    case KeyKind::kInteger: return "integer";
    case KeyKind::kDate: return "date";
    case KeyKind::kDateTime: return "datetime";
  }
  return "unknown";
}

std::optional<KeyKind> KeyKindOfColumn(const sql::ColumnInfo& column) {
  switch (column.kind) {
    case sql::ColumnKind::kSignedInteger:
    case sql::ColumnKind::kUnsignedInteger:
      return KeyKind::kInteger;
    case sql::ColumnKind::kDecimal:
      // A decimal without a fraction holds whole numbers, so it can lie on the integer line.
      if (column.scale == 0) return KeyKind::kInteger;
      return std::nullopt;
    case sql::ColumnKind::kDate:
      return KeyKind::kDate;
    case sql::ColumnKind::kDateTime:
    case sql::ColumnKind::kInstant:
      return KeyKind::kDateTime;
    default:
      return std::nullopt;
  }
}

Result<SplitKey> ParseSplitKey(std::string_view text) {
  const char* wanted = "want an integer, a date (2024-03-05) or a date and time "
                       "(2024-03-05 13:45:30)";
  if (text.empty()) return Status::Error(wanted);
  // Digits with an optional minus are taken as an integer before any date is tried, so "20240305"
  // is a number. A lone "-" also goes this way and fails in ParseInteger.
  const std::string_view unsigned_part = text[0] == '-' ? text.substr(1) : text;
  if (unsigned_part.find_first_not_of("0123456789") == std::string_view::npos) {
    Result<SplitKey> integer = ParseInteger(text);
    if (!integer.ok()) return Status::Error(integer.status().message() + "; " + wanted);
    return integer;
  }
  const std::optional<DateTimeFields> fields = ParseDateTimeText(text);
  // Positions are wall-clock, so a text with a zone offset is refused rather than converted; a
  // time must carry its seconds.
  if (!fields || !fields->has_date || fields->offset_minutes.has_value() ||
      (fields->has_time && !fields->has_seconds)) {
    return Status::Error(wanted);
  }
  return KeyFromFields(*fields, fields->has_time);
}

Result<std::optional<SplitKey>> SplitKeyFromValue(const sql::Value& value,
                                                  const sql::ColumnInfo& column) {
  const std::optional<KeyKind> kind = KeyKindOfColumn(column);
  if (!kind) return Status::Error("the column cannot split a copy");
  using Kind = sql::Value::Kind;
  // Starts as an error, so a value kind without a case below ends as this message.
  Result<SplitKey> key = Status::Error("the server sent a key this tool cannot read");
  switch (value.kind) {
    case Kind::kNull:
      // NULL is a success without a key, distinct from a key that cannot be read.
      return std::optional<SplitKey>();
    case Kind::kInt:
      key = SplitKey{KeyKind::kInteger, value.int_value};
      break;
    case Kind::kUint:
      if (value.uint_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Status::Error("key " + std::to_string(value.uint_value) +
                             " is beyond the 64-bit integer range");
      }
      key = SplitKey{KeyKind::kInteger, static_cast<int64_t>(value.uint_value)};
      break;
    case Kind::kText:
    case Kind::kBytes:
      key = ParseSplitKey(value.bytes);
      if (!key.ok()) {
        return Status::Error("key \"" + std::string(value.bytes) + "\": " + key.status().message());
      }
      break;
    case Kind::kTime: {
      DateTimeFields fields;
      fields.year = value.time.year;
      fields.month = value.time.month;
      fields.day = value.time.day;
      fields.hour = value.time.hour;
      fields.minute = value.time.minute;
      fields.second = value.time.second;
      // In a column that is not a date-time this yields a date key; for an integer column the kind
      // check below then refuses it.
      key = KeyFromFields(fields, *kind == KeyKind::kDateTime);
      break;
    }
    default:
      break;
  }
  if (!key.ok()) return key.status();
  // A date-time column sends dates at midnight the same way; a date column
  // never sends a time of day.
  if (key->kind == KeyKind::kDate && *kind == KeyKind::kDateTime) {
    // Days become seconds: 2024-03-05 is day 19787 and turns into 1709596800.
    key = SplitKey{KeyKind::kDateTime, key->position * kSecondsPerDay};
  }
  // A date column whose text carries a time of day ends here, instead of losing the time silently.
  if (key->kind != *kind) {
    return Status::Error("key " + SplitKeyText(*key) + " is not of the column's kind (" +
                         KeyKindName(*kind) + ")");
  }
  return std::optional<SplitKey>(*key);
}

std::string SplitKeyText(const SplitKey& key) {
  if (key.kind == KeyKind::kInteger) return std::to_string(key.position);
  // Rounding down keeps the seconds left over within 0 to 86399, so position -1 prints as
  // 1969-12-31 23:59:59.
  const int64_t days =
      key.kind == KeyKind::kDate ? key.position : FloorDiv(key.position, kSecondsPerDay);
  const Date date = DateFromDays(days);
  char text[64];
  // Years before 1 are written with a sign and four digits, as they are read.
  const long long year = static_cast<long long>(date.year);
  // The sign is printed apart so that the padding counts digits alone: year -5 gives "-0005",
  // where %04lld on the signed value would give "-005".
  const int written = std::snprintf(text, sizeof text, "%s%04lld-%02d-%02d",
                                    year < 0 ? "-" : "", year < 0 ? -year : year, date.month,
                                    date.day);
  if (key.kind == KeyKind::kDateTime && written > 0) {
    const int64_t seconds = key.position - days * kSecondsPerDay;
    std::snprintf(text + written, sizeof text - static_cast<size_t>(written),
                  " %02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  }
  return text;
}

// The text holds nothing but digits, '-', ':' and a space, so the quotes need no escaping.
std::string SplitKeySql(const SplitKey& key) {
  switch (key.kind) {
    case KeyKind::kInteger: return SplitKeyText(key);
    case KeyKind::kDate: return "DATE '" + SplitKeyText(key) + "'";
    case KeyKind::kDateTime: return "TIMESTAMP '" + SplitKeyText(key) + "'";
  }
  return "";
}

// The order of the arguments matters: a date bound fits a date-time column, but a date-time bound
// does not fit a date column.
bool KeyKindsMatch(KeyKind bound_kind, KeyKind column_kind) {
  return bound_kind == column_kind ||
         (bound_kind == KeyKind::kDate && column_kind == KeyKind::kDateTime);
}

std::vector<int64_t> SplitCuts(int64_t low, int64_t high, int splits) {
  std::vector<int64_t> cuts;
  // The width of the interval can exceed 64 bits (INT64_MIN..INT64_MAX).
  const __int128 width = static_cast<__int128>(high) - low + 1;
  for (int index = 1; index < splits; ++index) {
    // Multiplying before dividing spreads the remainder: 1 to 10 in 3 splits gives cuts 4 and 7.
    // With 1 to 2 in 4 splits the cuts are 1, 2 and 2. As index stays below splits, a cut never
    // passes high and fits 64 bits again.
    cuts.push_back(static_cast<int64_t>(low + width * index / splits));
  }
  return cuts;
}

}  // namespace rowhaul::app
