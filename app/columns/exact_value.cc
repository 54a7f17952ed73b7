#include "app/columns/exact_value.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "base/date_time_text.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "sql/column_text.h"

namespace rowhaul::app {
namespace {

using Kind = sql::Value::Kind;
using Int128 = __int128;

bool IsTextKind(const sql::Value& value) {
  return value.kind == Kind::kBytes || value.kind == Kind::kText;
}

// An integer of an INT32 column (`width` up to 32) or an INT64 one, from
// its bits: unsigned values keep their bit pattern, which is how UINT_32 and
// UINT_64 are stored.
parquet::Field IntegerField(uint64_t bits, int width) {
  if (width == 64) return parquet::Field::Int64(static_cast<int64_t>(bits));
  return parquet::Field::Int64(static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

Status NotExact(const sql::Value& value, std::string_view what) {
  std::string text;
  if (!sql::FormatColumnText(value, &text)) text = "(unsupported value)";
  return Status::Error("value " + Quote(text) + " " + std::string(what));
}

// The value as a 128-bit integer, from an integer kind or decimal text.
Result<Int128> IntegerOf(const sql::Value& value) {
  if (value.kind == Kind::kInt) return Int128{value.int_value};
  if (value.kind == Kind::kUint) return Int128{value.uint_value};
  if (value.kind == Kind::kBool) return Int128{value.bool_value ? 1 : 0};
  if (IsTextKind(value)) {
    int64_t signed_number = 0;
    const char* end = value.bytes.data() + value.bytes.size();
    auto parsed = std::from_chars(value.bytes.data(), end, signed_number);
    if (parsed.ec == std::errc() && parsed.ptr == end) return Int128{signed_number};
    uint64_t unsigned_number = 0;
    parsed = std::from_chars(value.bytes.data(), end, unsigned_number);
    if (parsed.ec == std::errc() && parsed.ptr == end) return Int128{unsigned_number};
  }
  return NotExact(value, "is not an integer");
}

// The common case without the 128-bit detour: an integer kind in range.
bool EncodeFittingInteger(const ExactColumn& column, const sql::Value& value,
                          parquet::Field* field) {
  const int width = column.bit_width;
  const bool is_signed = column.encoding == ExactEncoding::kSignedInt;
  const uint64_t high = width == 64 ? (is_signed ? INT64_MAX : UINT64_MAX)
                                    : (uint64_t{1} << (is_signed ? width - 1 : width)) - 1;
  uint64_t bits;
  if (value.kind == Kind::kUint) {
    if (value.uint_value > high) return false;
    bits = value.uint_value;
  } else if (value.kind == Kind::kInt) {
    const int64_t number = value.int_value;
    if (number < 0 ? !is_signed || (width < 64 && number < -(int64_t{1} << (width - 1)))
                   : static_cast<uint64_t>(number) > high) {
      return false;
    }
    bits = static_cast<uint64_t>(number);
  } else {
    return false;
  }
  *field = IntegerField(bits, width);
  return true;
}

Result<parquet::Field> EncodeInteger(const ExactColumn& column, const sql::Value& value) {
  Result<Int128> number = IntegerOf(value);
  if (!number.ok()) return number.status();
  const bool is_signed = column.encoding == ExactEncoding::kSignedInt;
  const int width = column.bit_width;
  const Int128 low = is_signed ? -(Int128{1} << (width - 1)) : 0;
  const Int128 high = (Int128{1} << (is_signed ? width - 1 : width)) - 1;
  if (*number < low || *number > high) {
    return NotExact(value, "is out of range for " + std::string(is_signed ? "" : "un") +
                               "signed " + std::to_string(width) + "-bit integers");
  }
  return IntegerField(static_cast<uint64_t>(*number), width);
}

Result<double> FloatingOf(const sql::Value& value) {
  if (value.kind == Kind::kFloat64) return value.float64_value;
  if (value.kind == Kind::kFloat32) return double{value.float32_value};
  if (value.kind == Kind::kInt) return static_cast<double>(value.int_value);
  if (value.kind == Kind::kUint) return static_cast<double>(value.uint_value);
  if (IsTextKind(value)) {
    double number = 0;
    const char* end = value.bytes.data() + value.bytes.size();
    const auto parsed = std::from_chars(value.bytes.data(), end, number);
    if (parsed.ec == std::errc() && parsed.ptr == end) return number;
  }
  return NotExact(value, "is not a floating-point number");
}

// The unscaled integer of a decimal text at `scale` fraction digits.
Result<Int128> UnscaledDecimal(const sql::Value& value, int scale) {
  std::string text;
  if (IsTextKind(value)) {
    text = value.bytes;
  } else if (!sql::FormatColumnText(value, &text) || value.kind == Kind::kFloat32 ||
             value.kind == Kind::kFloat64) {
    return NotExact(value, "is not an exact decimal");
  }
  size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++pos;
  Int128 unscaled = 0;
  int digits = 0;
  int fraction_digits = -1;  // -1 before the point
  constexpr int kMaxDigits = 38;
  for (; pos < text.size(); ++pos) {
    const char ch = text[pos];
    if (ch == '.' && fraction_digits < 0) {
      fraction_digits = 0;
      continue;
    }
    if (ch < '0' || ch > '9') return NotExact(value, "is not a decimal number");
    if (fraction_digits >= 0) {
      if (fraction_digits == scale) {
        if (ch != '0') return NotExact(value, "has more fraction digits than the scale");
        continue;
      }
      ++fraction_digits;
    }
    if (unscaled != 0 || ch != '0') ++digits;
    if (digits > kMaxDigits) return NotExact(value, "has more than 38 digits");
    unscaled = unscaled * 10 + (ch - '0');
  }
  if (digits == 0 && unscaled == 0 && text.find_first_of("0123456789") == std::string::npos) {
    return NotExact(value, "is not a decimal number");
  }
  for (int fill = std::max(fraction_digits, 0); fill < scale; ++fill) {
    if (++digits > kMaxDigits && unscaled != 0) {
      return NotExact(value, "has more than 38 digits");
    }
    unscaled *= 10;
  }
  return negative ? -unscaled : unscaled;
}

Result<parquet::Field> EncodeDecimal(const ExactColumn& column, const sql::Value& value,
                                     std::string* scratch) {
  Result<Int128> unscaled = UnscaledDecimal(value, column.scale);
  if (!unscaled.ok()) return unscaled.status();
  Int128 limit = 1;
  for (int digit = 0; digit < column.spec.logical_type.precision; ++digit) limit *= 10;
  if (*unscaled >= limit || *unscaled <= -limit) {
    return NotExact(value, "has more digits than the precision");
  }
  switch (column.spec.type) {
    case parquet::PhysicalType::kInt32:
      return parquet::Field::Int64(static_cast<int32_t>(*unscaled));
    case parquet::PhysicalType::kInt64:
      return parquet::Field::Int64(static_cast<int64_t>(*unscaled));
    default: break;
  }
  // Big-endian two's complement in exactly type_length bytes.
  const int width = column.spec.type_length;
  scratch->resize(width);
  auto bits = static_cast<unsigned __int128>(*unscaled);
  for (int byte_idx = width - 1; byte_idx >= 0; --byte_idx) {
    (*scratch)[byte_idx] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return parquet::Field::Bytes(*scratch);
}

// A calendar date and time of day, as stored: a zero month or day, or a
// day past its month's end, comes through for the caller to refuse.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t microsecond = 0;
  int offset_minutes = 0;
};

// From a point in time, or from text with a date and, optionally, a time
// of day with its seconds ("2024-03-05", "2024-03-05 13:45:30.25"); text
// with a UTC offset is not a civil time. Fraction digits past the sixth are
// dropped.
Result<CivilTime> CivilTimeOf(const sql::Value& value) {
  if (value.kind == Kind::kTime) {
    const sql::TimePoint& time = value.time;
    return CivilTime{time.year, time.month,  time.day, time.hour, time.minute, time.second,
                     time.nanosecond / 1000, time.offset_minutes};
  }
  if (IsTextKind(value)) {
    const std::optional<DateTimeFields> fields = ParseDateTimeText(value.bytes);
    if (fields && fields->has_date && (!fields->has_time || fields->has_seconds) &&
        !fields->offset_minutes) {
      return CivilTime{fields->year,   fields->month,  fields->day,
                       fields->hour,   fields->minute, fields->second,
                       fields->nanosecond / 1000};
    }
  }
  return NotExact(value, "is not a date or time");
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Whether the date names a day of the calendar: no zero month or day
// (kZeroDate), no day past its month's end such as 2001-02-31 (kInvalidDate).
ExactOutcome CalendarCheck(const CivilTime& time) {
  if (time.month == 0 || time.day == 0) return ExactOutcome::kZeroDate;
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (time.month > 12 || time.day > 31) return ExactOutcome::kInvalidDate;
  const int month_days =
      kMonthDays[time.month - 1] + (time.month == 2 && IsLeapYear(time.year) ? 1 : 0);
  return time.day > month_days ? ExactOutcome::kInvalidDate : ExactOutcome::kValue;
}

// A DATE as days since 1970-01-01; a TIMESTAMP as microseconds, moved to
// UTC when the column is.
Result<ExactOutcome> EncodeDateTime(const ExactColumn& column, const sql::Value& value,
                                    parquet::Field* field) {
  Result<CivilTime> time = CivilTimeOf(value);
  if (!time.ok()) return time.status();
  const ExactOutcome calendar = CalendarCheck(*time);
  if (calendar != ExactOutcome::kValue) return calendar;
  const int64_t days = DaysFromCivil(time->year, time->month, time->day);
  if (column.encoding == ExactEncoding::kDate) {
    *field = parquet::Field::Int64(static_cast<int32_t>(days));
    return ExactOutcome::kValue;
  }
  int64_t seconds = days * 86400 + time->hour * 3600 + time->minute * 60 + time->second;
  if (column.utc) seconds -= int64_t{time->offset_minutes} * 60;
  *field = parquet::Field::Int64(seconds * 1000000 + time->microsecond);
  return ExactOutcome::kValue;
}

Result<parquet::Field> EncodeWholeNumber(const ExactColumn& column, const sql::Value& value) {
  parquet::Field field;
  if (EncodeFittingInteger(column, value, &field)) return field;
  return EncodeInteger(column, value);
}

Result<parquet::Field> EncodeDouble(const sql::Value& value) {
  Result<double> number = FloatingOf(value);
  if (!number.ok()) return number.status();
  return parquet::Field::Double(*number);
}

// Text is the 32-bit value's own shortest form, read at that width. A
// 32-bit column never rounds a number it is given; NaN stays NaN.
Result<parquet::Field> EncodeFloat(const sql::Value& value) {
  Result<double> number = FloatingOf(value);
  if (!number.ok()) return number.status();
  float narrow = static_cast<float>(*number);
  if (IsTextKind(value)) {
    const char* end = value.bytes.data() + value.bytes.size();
    const auto parsed = std::from_chars(value.bytes.data(), end, narrow);
    // The double reading succeeded, so only the range can fail here.
    if (parsed.ec != std::errc() || parsed.ptr != end) {
      return NotExact(value, "is out of range for 32-bit floats");
    }
  } else if (narrow != *number && *number == *number) {
    return NotExact(value, "does not fit a 32-bit float exactly");
  }
  return parquet::Field::Float(narrow);
}

// A bit field as the number its bits make: big-endian bytes or an integer.
Result<parquet::Field> EncodeBits(const sql::Value& value) {
  uint64_t bits = 0;
  if (IsTextKind(value) && value.bytes.size() <= 8) {
    for (unsigned char byte : value.bytes) bits = bits << 8 | byte;
  } else if (value.kind == Kind::kUint) {
    bits = value.uint_value;
  } else if (value.kind == Kind::kInt) {
    bits = static_cast<uint64_t>(value.int_value);
  } else {
    return NotExact(value, "is not a bit value of up to 64 bits");
  }
  return parquet::Field::Int64(static_cast<int64_t>(bits));
}

// Text as UTF-8, bad bytes replaced; other kinds as their column text.
Result<parquet::Field> EncodeText(const sql::Value& value, std::string* scratch) {
  std::string_view text = value.bytes;
  if (!IsTextKind(value)) {
    if (!sql::FormatColumnText(value, scratch)) return NotExact(value, "is not text");
    text = *scratch;
  }
  if (IsValidUtf8(text)) return parquet::Field::Bytes(text);
  std::string repaired;
  ReplaceInvalidUtf8(text, &repaired);
  *scratch = std::move(repaired);
  return parquet::Field::Bytes(*scratch);
}

Result<parquet::Field> EncodeBytes(const sql::Value& value, std::string* scratch) {
  if (IsTextKind(value)) return parquet::Field::Bytes(value.bytes);
  if (!sql::FormatColumnText(value, scratch)) return NotExact(value, "is not bytes");
  return parquet::Field::Bytes(*scratch);
}

Result<ExactOutcome> Store(Result<parquet::Field> encoded, parquet::Field* field) {
  if (!encoded.ok()) return encoded.status();
  *field = *encoded;
  return ExactOutcome::kValue;
}

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  // Counted in 400-year eras that start on March 1, so that the leap day
  // ends each era's year.
  const int64_t shifted_year = month <= 2 ? int64_t{year} - 1 : year;
  const int64_t era = (shifted_year >= 0 ? shifted_year : shifted_year - 399) / 400;
  const int64_t year_of_era = shifted_year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

Result<ExactOutcome> EncodeExactValue(const ExactColumn& column, const sql::Value& value,
                                      std::string* scratch, parquet::Field* field) {
  if (value.kind == Kind::kNull) return ExactOutcome::kNull;
  if (value.kind == Kind::kUnsupported) return NotExact(value, "has an unsupported type");
  switch (column.encoding) {
    case ExactEncoding::kSignedInt:
    case ExactEncoding::kUnsignedInt: return Store(EncodeWholeNumber(column, value), field);
    case ExactEncoding::kFloat: return Store(EncodeFloat(value), field);
    case ExactEncoding::kDouble: return Store(EncodeDouble(value), field);
    case ExactEncoding::kDecimal: return Store(EncodeDecimal(column, value, scratch), field);
    case ExactEncoding::kDate:
    case ExactEncoding::kTimestamp: return EncodeDateTime(column, value, field);
    case ExactEncoding::kBit: return Store(EncodeBits(value), field);
    case ExactEncoding::kText: return Store(EncodeText(value, scratch), field);
    case ExactEncoding::kBytes: return Store(EncodeBytes(value, scratch), field);
  }
  return NotExact(value, "has no exact form");
}

}  // namespace rowhaul::app
