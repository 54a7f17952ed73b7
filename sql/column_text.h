// The column text of a value: how the access layer turns each value kind a
// backend delivers into the bytes a scan target receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sql/driver.h"

namespace rowhaul::sql {

// Replaces *out with the column text of `value`. Returns false (leaving *out
// unspecified) for kUnsupported; kNull gives the empty text. Reuses *out's
// storage.
bool FormatColumnText(const Value& value, std::string* out);

// The column text of `value` where the backend already holds it: byte
// strings and texts, and integers that came with their decimal text. Empty
// for the other kinds, which must be formatted. The view lives as long as
// the value's.
std::optional<std::string_view> HeldColumnText(const Value& value);

// Appends the shortest text that reads back as exactly `value` at 64-bit or
// 32-bit precision: exponent form ("1e+06", "1.5e-07") when the decimal
// exponent is below -4 or at least 6, else plain ("123456", "0.0001");
// "NaN", "+Inf", "-Inf", "-0".
void AppendShortestFloat64(double value, std::string* out);
void AppendShortestFloat32(float value, std::string* out);

// Appends RFC 3339 text with up to nine fraction digits, trailing zeros
// removed, and "Z" or "+hh:mm": 2024-03-05T14:07:09.25+08:00.
void AppendTime(const TimePoint& time, std::string* out);

}  // namespace rowhaul::sql
