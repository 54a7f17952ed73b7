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

// Appends RFC 3339 text with up to nine fraction digits, trailing zeros
// removed, and "Z" or "+hh:mm": 2024-03-05T14:07:09.25+08:00.
void AppendTime(const TimePoint& time, std::string* out);

}  // namespace rowhaul::sql
