#include "backends/dm/dm_value_text.h"

#include <algorithm>

namespace rowhaul::dm {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Padded(uint32_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Reads exactly `count` digits at `pos`.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[pos + i])) return false;
    value = value * 10 + (text[pos + i] - '0');
  }
  pos += count;
  return true;
}

std::string Parenthesized(const std::string& text) {
  std::string out(1, '(');
  out.append(text).push_back(')');
  return out;
}

void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

}  // namespace

std::string DecimalText(bool negative, std::string_view digits, int power) {
  if (std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; })) {
    return "0";
  }
  std::string text(digits);
  if (power > 0) {
    text.append(power, '0');
  } else if (power < 0) {
    const size_t magnitude = static_cast<size_t>(-power);
    if (text.size() <= magnitude) text.insert(0, magnitude + 1 - text.size(), '0');
    text.insert(text.size() - magnitude, 1, '.');
  }
  if (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
  if (text.find('.') != std::string::npos && text.back() == '0') text.pop_back();
  if (negative) text.insert(text.begin(), '-');
  return text;
}

std::optional<std::string> NormalizeDecimalText(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos++] == '-';
  }
  std::string digits;
  int power = 0;
  bool any_digit = false;
  while (pos < text.size() && IsDigit(text[pos])) {
    digits += text[pos++];
    any_digit = true;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      digits += text[pos++];
      --power;
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
      negative_exponent = text[pos++] == '-';
    }
    int exponent = 0;
    if (pos == text.size()) return std::nullopt;
    while (pos < text.size() && IsDigit(text[pos])) {
      exponent = std::min(exponent * 10 + (text[pos++] - '0'), 100000);
    }
    power += negative_exponent ? -exponent : exponent;
  }
  if (pos != text.size()) return std::nullopt;
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  std::string plain = DecimalText(negative, digits, power);
  if (plain.find('.') != std::string::npos) {
    while (plain.back() == '0') plain.pop_back();
    if (plain.back() == '.') plain.pop_back();
  }
  return plain;
}

std::string IntervalText(const IntervalValue& v) {
  const int p = v.leading_precision;
  std::string fraction;
  if (v.seconds_scale > 0) {
    fraction = '.';
    fraction.append(Padded(v.fraction_micros, 6), 0, std::min(v.seconds_scale, 6));
  }
  const std::string s2 = Padded(v.second, 2) + fraction;
  const std::string mi2 = Padded(v.minute, 2);
  const std::string h2 = Padded(v.hour, 2);
  const std::string pp = Parenthesized(std::to_string(p));
  const std::string ss = Parenthesized(std::to_string(v.seconds_scale));
  std::string body;
  std::string qualifier;
  switch (v.kind) {
    case IntervalKind::kYear:
      body = Padded(v.year, p), qualifier = "YEAR" + pp; break;
    case IntervalKind::kYearToMonth:
      body = Padded(v.year, p) + "-" + Padded(v.month, 2);
      qualifier = "YEAR" + pp + " TO MONTH"; break;
    case IntervalKind::kMonth:
      body = Padded(v.month, p), qualifier = "MONTH" + pp; break;
    case IntervalKind::kDay:
      body = Padded(v.day, p), qualifier = "DAY" + pp; break;
    case IntervalKind::kDayToHour:
      body = Padded(v.day, p) + " " + h2, qualifier = "DAY" + pp + " TO HOUR"; break;
    case IntervalKind::kDayToMinute:
      body = Padded(v.day, p) + " " + h2 + ":" + mi2;
      qualifier = "DAY" + pp + " TO MINUTE"; break;
    case IntervalKind::kDayToSecond:
      body = Padded(v.day, p) + " " + h2 + ":" + mi2 + ":" + s2;
      qualifier = "DAY" + pp + " TO SECOND" + ss; break;
    case IntervalKind::kHour:
      body = Padded(v.hour, p), qualifier = "HOUR" + pp; break;
    case IntervalKind::kHourToMinute:
      body = Padded(v.hour, p) + ":" + mi2, qualifier = "HOUR" + pp + " TO MINUTE"; break;
    case IntervalKind::kHourToSecond:
      body = Padded(v.hour, p) + ":" + mi2 + ":" + s2;
      qualifier = "HOUR" + pp + " TO SECOND" + ss; break;
    case IntervalKind::kMinute:
      body = Padded(v.minute, p), qualifier = "MINUTE" + pp; break;
    case IntervalKind::kMinuteToSecond:
      body = Padded(v.minute, p) + ":" + s2;
      qualifier = "MINUTE" + pp + " TO SECOND" + ss; break;
    case IntervalKind::kSecond:
      body = Padded(v.second, p) + fraction;
      qualifier = "SECOND(" + std::to_string(p) + ", " + std::to_string(v.seconds_scale) + ")";
      break;
    case IntervalKind::kOther:
      return "INTERVAL ";
  }
  return std::string("INTERVAL ") + (v.negative ? "-" : "") + "'" + body + "' " + qualifier;
}

sql::TimePoint MakeTimePoint(int year, int month, int day, int hour, int minute,
                             int second, int32_t nanosecond, int offset_minutes) {
  sql::TimePoint t;
  t.year = year;
  t.month = month == 0 ? 1 : month;
  t.day = day == 0 ? 1 : day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.nanosecond = nanosecond;
  t.offset_minutes = offset_minutes;
  return t;
}

std::optional<sql::TimePoint> ParseTimeText(std::string_view text,
                                            int default_offset_minutes) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nanosecond = 0;
  bool has_date = false, has_time = false;
  // A year before Christ carries a sign in front of its four digits.
  const bool negative_year =
      pos + 11 <= text.size() && text[pos] == '-' && text[pos + 5] == '-';
  if (negative_year) ++pos;
  if (pos + 10 <= text.size() && text[pos + 4] == '-') {
    if (!ReadDigits(text, pos, 4, year) || text[pos++] != '-' ||
        !ReadDigits(text, pos, 2, month) || text[pos++] != '-' ||
        !ReadDigits(text, pos, 2, day)) {
      return std::nullopt;
    }
    has_date = true;
    if (negative_year) year = -year;
    if (pos < text.size() && text[pos] == 'T') ++pos;
    SkipBlanks(text, pos);
  }
  if (pos + 5 <= text.size() && text[pos + 2] == ':') {
    if (!ReadDigits(text, pos, 2, hour) || text[pos++] != ':' ||
        !ReadDigits(text, pos, 2, minute)) {
      return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadDigits(text, pos, 2, second)) return std::nullopt;
    }
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      int digits = 0;
      while (pos < text.size() && IsDigit(text[pos])) {
        if (digits < 9) nanosecond = nanosecond * 10 + (text[pos] - '0');
        ++digits, ++pos;
      }
      for (; digits < 9; ++digits) nanosecond *= 10;
    }
    has_time = true;
    SkipBlanks(text, pos);
  }
  if (!has_date && !has_time) return std::nullopt;
  int offset = default_offset_minutes;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos++] == '-';
    int offset_hours = 0, offset_minutes = 0;
    if (!ReadDigits(text, pos, 2, offset_hours) || pos >= text.size() ||
        text[pos++] != ':' || !ReadDigits(text, pos, 2, offset_minutes)) {
      return std::nullopt;
    }
    offset = (offset_hours * 60 + offset_minutes) * (negative ? -1 : 1);
  } else if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
    offset = 0;
  }
  SkipBlanks(text, pos);
  if (pos != text.size()) return std::nullopt;
  return MakeTimePoint(has_date ? year : 0, month, day, hour, minute, second, nanosecond,
                       offset);
}

}  // namespace rowhaul::dm
