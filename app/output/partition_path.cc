/*
 * Renders partition values as text and builds the folder and file names of a partitioned dataset
 * from them. TypedValueText picks a form by the column's logical type and falls back on
 * PartitionValueText, which looks at the field's own kind alone. Both return unescaped text and
 * report NULL through is_null; HiveFolderName then escapes that text or puts the null name in its
 * place. Escaping belongs to that last step, since doing it earlier as well would turn the "%" of
 * an escape into "%25".
 */
#include "app/output/partition_path.h"

#include <charconv>
#include <cstdio>

namespace rowhaul::app {
namespace {

bool HiveEscapes(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case '"':
    case '#':
    case '%':
    case '\'':
    case '*':
    case '/':
    case ':':
    case '=':
    case '?':
    case '\\':
    case '{':
    case '[':
    case ']':
    case '^':
      return true;
    default:
      return false;
  }
}

template <typename Number>
std::string ShortestText(Number value) {
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same
  // floating-point value, whatever the locale. It writes no terminating zero, so the string is cut
  // at end.ptr.
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

// Days since 1970-01-01 as YYYY-MM-DD (the proleptic Gregorian calendar).
std::string CivilDate(int64_t days) {
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day is the last day of a
  // year and needs no special case in the month arithmetic. Day 0 of the input becomes 719468: era
  // 4, year_of_era 369, day_of_year 306, shifted_month 10, which is 1970-01-01.
  days += 719468;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
  // shifted first to round down: -1 gives era -1, not 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a March-based year, so they belong to the next calendar year.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

std::string TimestampText(int64_t micros) {
  int64_t days = micros / 86400000000;
  int64_t rest = micros % 86400000000;
  // Before 1970 the remainder is negative; borrowing a day brings it back into range. For -1
  // microsecond, rest becomes 86399999999 and days -1, giving 1969-12-31 23:59:59.999999.
  if (rest < 0) {
    rest += 86400000000;
    --days;
  }
  const int64_t seconds = rest / 1000000;
  const int64_t fraction = rest % 1000000;
  char text[96];
  std::snprintf(
      text, sizeof text, " %02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  std::string out = CivilDate(days) + text;
  if (fraction != 0) {
    // Six digits keep the leading zeros, then trailing ones go: 500000 becomes ".5". The fraction
    // is not zero here, so the trimming stops at a digit before it reaches the point.
    std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction));
    std::string digits = text;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }
  return out;
}

// An unscaled decimal's digits with the point placed `scale` digits from
// the right.
std::string ScaledText(unsigned __int128 magnitude, bool negative, int scale) {
  std::string reversed;  // least significant digit first
  // Runs at least once so that zero yields a digit. Padding then leaves one digit before the
  // point: magnitude 5 at scale 2 is reversed as "500" and comes out as "0.05".
  do {
    reversed += static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  while (reversed.size() <= static_cast<size_t>(scale)) reversed += '0';
  std::string text = negative ? "-" : "";
  for (size_t i = reversed.size(); i-- > 0;) {
    text += reversed[i];
    if (scale > 0 && i == static_cast<size_t>(scale)) text += '.';
  }
  return text;
}

Result<std::string> DecimalText(const parquet::Field& field, int scale) {
  __int128 value = 0;
  if (field.kind() == parquet::Field::Kind::kInt64) {
    value = field.int64_value();
  } else {
    const std::string_view bytes = field.bytes();
    if (bytes.size() > 16) return Status::Error("a decimal of more than 38 digits");
    // Bytes hold a big-endian two's complement number. Starting from -1 when the top bit is set
    // extends the sign of a short value: FF 38 reads as -200, or "-2.00" at scale 2. No bytes read
    // as 0.
    value = !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x80) ? -1 : 0;
    for (const char byte : bytes) {
      value = static_cast<__int128>((static_cast<unsigned __int128>(value) << 8) |
                                    static_cast<unsigned char>(byte));
    }
  }
  const bool negative = value < 0;
  // Negated as unsigned because the magnitude of the lowest __int128 does not fit the signed type.
  const unsigned __int128 magnitude = negative
                                          ? ~static_cast<unsigned __int128>(value) + 1
                                          : static_cast<unsigned __int128>(value);
  return ScaledText(magnitude, negative, scale);
}

}  // namespace

Result<std::string> TypedValueText(const parquet::Field& field,
                                   const parquet::ColumnSpec& spec, bool* is_null) {
  using Kind = parquet::ColumnLogicalType::Kind;
  const Kind kind = spec.logical_type.kind;
  // NULL, and values whose input is not plain, skip the typed forms and are rendered by field
  // kind.
  if (field.is_null() || spec.input != parquet::ValueInput::kPlain) {
    return PartitionValueText(field, is_null);
  }
  *is_null = false;
  const bool number = field.kind() == parquet::Field::Kind::kInt64;
  if (kind == Kind::kDate && number) return CivilDate(field.int64_value());
  if (kind == Kind::kTimestamp && number) return TimestampText(field.int64_value());
  if (kind == Kind::kDecimal) return DecimalText(field, spec.logical_type.scale);
  if (kind == Kind::kInteger && !spec.logical_type.is_signed && number) {
    // The field carries the unsigned value's bits in a signed integer, so a stored -1 is written
    // as 18446744073709551615.
    return std::to_string(static_cast<uint64_t>(field.int64_value()));
  }
  return PartitionValueText(field, is_null);
}

// Works byte by byte: "10:30" becomes "10%3A30", while bytes from 0x80 up pass unchanged, which
// leaves UTF-8 text whole.
std::string EscapeHivePathElement(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!HiveEscapes(c)) {
      escaped += ch;
      continue;
    }
    escaped += '%';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 0xf];
  }
  return escaped;
}

std::string PartitionValueText(const parquet::Field& field, bool* is_null) {
  *is_null = false;
  switch (field.kind()) {
    case parquet::Field::Kind::kBytes:
      return std::string(field.bytes());
    case parquet::Field::Kind::kInt64:
      return ShortestText(field.int64_value());
    case parquet::Field::Kind::kDouble:
      return ShortestText(field.double_value());
    case parquet::Field::Kind::kFloat:
      return ShortestText(field.float_value());
    case parquet::Field::Kind::kNull:
      break;
  }
  *is_null = true;
  return {};
}

std::string HiveFolderName(std::string_view name, const parquet::Field& value) {
  bool is_null = false;
  const std::string text = PartitionValueText(value, &is_null);
  return HiveFolderName(name, text, is_null);
}

// Escaping the name turns any "=" in it into "%3D", so the first plain "=" in the folder name is
// the separator.
std::string HiveFolderName(std::string_view name, std::string_view text, bool is_null) {
  std::string folder = EscapeHivePathElement(name) + "=";
  folder +=
      is_null || text.empty() ? std::string(kHiveNullValue) : EscapeHivePathElement(text);
  return folder;
}

std::string PartitionFileName(int statement, int range, uint64_t number) {
  char name[96];
  // Five digits are a minimum width; larger numbers get longer names and are not cut.
  std::snprintf(name, sizeof name, "part-%05d-%05d-%05llu.parquet", statement, range,
                static_cast<unsigned long long>(number));
  return name;
}

}  // namespace rowhaul::app
