/*
 * Produces the text of a database value. FormatColumnText first asks HeldColumnText for text the
 * value already carries and copies it; otherwise it clears the output and formats by kind.
 * AppendTime and the helpers only add to the end of the string, so that clearing is what drops the
 * previous value.
 */
#include "sql/column_text.h"

#include <charconv>
#include <cstdlib>

#include "base/date_time_text.h"
#include "base/float_text.h"

namespace rowhaul::sql {
namespace {

// Pads the digits, not the sign: year -44 gives "-0044".
void AppendPadded(int value, int width, std::string* out) {
  // Left to to_chars, the minus sign would count towards the width: -44 at width 4 would give
  // "0-44".
  if (value < 0) {
    out->push_back('-');
    value = -value;
  }
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  const int length = static_cast<int>(result.ptr - text);
  // Digits beyond the width are kept: year 12024 stays five digits long.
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

void AppendTime(const TimePoint& time, std::string* out) {
  AppendPadded(time.year, 4, out);
  out->push_back('-');
  AppendPadded(time.month, 2, out);
  out->push_back('-');
  AppendPadded(time.day, 2, out);
  out->push_back('T');
  AppendClockText(static_cast<uint64_t>(time.hour), time.minute, time.second, time.nanosecond,
                  kTrimmedFraction, out);
  if (time.offset_minutes == 0) {
    out->push_back('Z');
    return;
  }
  out->push_back(time.offset_minutes < 0 ? '-' : '+');
  // The sign is already written, so both parts must come from the magnitude: -330 gives "-", then
  // 5 and 30, hence "-05:30".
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
      // An integer without text has to be formatted from its number, whereas empty bytes or text
      // are a held value and give a present, empty view.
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
    // The output equals that of an empty text, so a caller that must tell NULL apart has to look
    // at the kind.
    case Value::Kind::kNull:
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
    case Value::Kind::kBytes:  // always held, so answered above
    case Value::Kind::kText:
    case Value::Kind::kUnsupported:
      return false;
  }
  return false;
}

}  // namespace rowhaul::sql
