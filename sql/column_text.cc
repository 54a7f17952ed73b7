#include "sql/column_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rowhaul::sql {
namespace {

// Lays out the shortest scientific text that std::to_chars produced
// ("-1.2345675e+06") in the tool's float notation.
void AppendFloatLayout(const char* begin, const char* end, std::string* out) {
  const char* p = begin;
  if (*p == '-') {
    out->push_back('-');
    ++p;
  }
  char digits[32];
  int digit_count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[digit_count++] = *p;
  }
  int exponent = 0;
  if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

  if (exponent < -4 || exponent >= 6) {
    out->push_back(digits[0]);
    if (digit_count > 1) {
      out->push_back('.');
      out->append(digits + 1, digit_count - 1);
    }
    out->push_back('e');
    out->push_back(exponent < 0 ? '-' : '+');
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out->push_back('0');
    char exponent_text[8];
    const auto result =
        std::to_chars(exponent_text, exponent_text + sizeof exponent_text, magnitude);
    out->append(exponent_text, result.ptr);
    return;
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-point), '0');
    out->append(digits, digit_count);
  } else if (point >= digit_count) {
    out->append(digits, digit_count);
    out->append(static_cast<size_t>(point - digit_count), '0');
  } else {
    out->append(digits, point);
    out->push_back('.');
    out->append(digits + point, digit_count - point);
  }
}

template <typename Float>
void AppendShortest(Float value, std::string* out) {
  if (std::isnan(value)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out->append(value < 0 ? "-Inf" : "+Inf");
    return;
  }
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  AppendFloatLayout(text, result.ptr, out);
}

// Pads the digits, not the sign: year -44 gives "-0044".
void AppendPadded(int value, int width, std::string* out) {
  if (value < 0) {
    out->push_back('-');
    value = -value;
  }
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  const int length = static_cast<int>(result.ptr - text);
  if (length < width) out->append(static_cast<size_t>(width - length), '0');
  out->append(text, result.ptr);
}

template <typename Int>
void AppendInteger(Int value, std::string* out) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out->append(text, result.ptr);
}

}  // namespace

void AppendShortestFloat64(double value, std::string* out) { AppendShortest(value, out); }
void AppendShortestFloat32(float value, std::string* out) { AppendShortest(value, out); }

void AppendTime(const TimePoint& time, std::string* out) {
  AppendPadded(time.year, 4, out);
  out->push_back('-');
  AppendPadded(time.month, 2, out);
  out->push_back('-');
  AppendPadded(time.day, 2, out);
  out->push_back('T');
  AppendPadded(time.hour, 2, out);
  out->push_back(':');
  AppendPadded(time.minute, 2, out);
  out->push_back(':');
  AppendPadded(time.second, 2, out);
  if (time.nanosecond != 0) {
    char fraction[10];
    int32_t rest = time.nanosecond;
    for (int i = 8; i >= 0; --i) {
      fraction[i] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    int length = 9;
    while (fraction[length - 1] == '0') --length;
    out->push_back('.');
    out->append(fraction, length);
  }
  if (time.offset_minutes == 0) {
    out->push_back('Z');
    return;
  }
  out->push_back(time.offset_minutes < 0 ? '-' : '+');
  const int magnitude = std::abs(time.offset_minutes);
  AppendPadded(magnitude / 60, 2, out);
  out->push_back(':');
  AppendPadded(magnitude % 60, 2, out);
}

std::optional<std::string_view> HeldColumnText(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kBytes:
    case Value::Kind::kText:
      return value.bytes;
    case Value::Kind::kInt:
    case Value::Kind::kUint:
      if (value.bytes.empty()) return std::nullopt;
      return value.bytes;
    default:
      return std::nullopt;
  }
}

bool FormatColumnText(const Value& value, std::string* out) {
  if (const std::optional<std::string_view> held = HeldColumnText(value)) {
    out->assign(*held);
    return true;
  }
  out->clear();
  switch (value.kind) {
    case Value::Kind::kNull:
      return true;
    case Value::Kind::kBytes:
    case Value::Kind::kText:
      out->assign(value.bytes);
      return true;
    case Value::Kind::kInt:
      AppendInteger(value.int_value, out);
      return true;
    case Value::Kind::kUint:
      AppendInteger(value.uint_value, out);
      return true;
    case Value::Kind::kFloat32:
      AppendShortestFloat32(value.float32_value, out);
      return true;
    case Value::Kind::kFloat64:
      AppendShortestFloat64(value.float64_value, out);
      return true;
    case Value::Kind::kBool:
      out->assign(value.bool_value ? "true" : "false");
      return true;
    case Value::Kind::kTime:
      AppendTime(value.time, out);
      return true;
    case Value::Kind::kUnsupported:
      return false;
  }
  return false;
}

}  // namespace rowhaul::sql
