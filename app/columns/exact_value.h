// One native value in the form its exactly typed column stores: a typed
// writer field, an Int64 for INT32 and INT64, a Float or Double, the bytes
// of FIXED_LEN_BYTE_ARRAY and BYTE_ARRAY values.
#pragma once

#include <string>
#include <string_view>

#include "app/columns/exact_schema.h"
#include "base/status.h"
#include "parquet/memory/field.h"
#include "sql/driver.h"

namespace rowhaul::app {

enum class ExactOutcome {
  kValue,
  kNull,
  kZeroDate,     // a date with a zero month or day, which no calendar holds
  kInvalidDate,  // a day past its month's end, such as 2001-02-31
};

// Encodes `value` for `column`. On kValue *field holds the value; its bytes
// are held in *scratch or in the value itself. Fails for a value the
// column's type cannot hold exactly (out of range, not a number, more
// fraction digits than the scale); the message names the value, not the
// column.
Result<ExactOutcome> EncodeExactValue(const ExactColumn& column, const sql::Value& value,
                                      std::string* scratch, parquet::Field* field);

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day);

}  // namespace rowhaul::app
