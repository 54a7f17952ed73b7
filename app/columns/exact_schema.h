// The exactly typed Parquet column of each result column: the physical and
// logical type that hold its native values without loss, chosen by the kind
// and size facts the backend reports.
#pragma once

#include <span>
#include <vector>

#include "parquet/file/file_schema.h"
#include "sql/driver.h"

namespace rowhaul::app {

// How a native value becomes the bytes of its column.
enum class ExactEncoding {
  kSignedInt,    // INT32 or INT64 by bit width, range-checked
  kUnsignedInt,  // the same for unsigned values; UINT_32 keeps its bit pattern
  kFloat,
  kDouble,
  kDecimal,      // unscaled integer: INT32, INT64 or big-endian FIXED_LEN_BYTE_ARRAY
  kDate,         // days since 1970-01-01
  kTimestamp,    // microseconds since 1970-01-01 00:00:00
  kBit,          // a BIT(n) value, most significant byte first, as unsigned INT64
  kText,         // UTF-8 text; invalid bytes replaced by U+FFFD
  kBytes,        // the bytes exactly as sent
};

struct ExactColumn {
  parquet::ColumnSpec spec;
  ExactEncoding encoding = ExactEncoding::kText;
  int bit_width = 0;        // kSignedInt, kUnsignedInt: 8, 16, 32 or 64
  int scale = 0;            // kDecimal
  bool utc = false;         // kTimestamp: a point in time, shifted to UTC
};

// The column for a result column of `info.kind`: integers as INT32/INT64
// with the integer logical type of their width (truth values as 8-bit
// integers); floats as FLOAT and DOUBLE; decimals as DECIMAL on INT32
// (p <= 9), INT64 (p <= 18) or FIXED_LEN_BYTE_ARRAY (p <= 38), as exact text
// above or without a known precision; dates as DATE; wall-clock date-times
// as local TIMESTAMP(MICROS), instants as TIMESTAMP(MICROS) in UTC; JSON
// text with the JSON type; byte strings without annotation; bit fields as
// unsigned 64-bit integers; text as STRING, dictionary-encoded for enumerations and kinds
// nobody knows.
ExactColumn DeriveExactColumn(const sql::ColumnInfo& info);

std::vector<ExactColumn> DeriveExactColumns(std::span<const sql::ColumnInfo> columns);

std::vector<parquet::ColumnSpec> SpecsOf(std::span<const ExactColumn> columns);

// The fewest bytes whose two's complement holds every unscaled value of
// `precision` decimal digits (1 to 38).
int DecimalByteWidth(int precision);

}  // namespace rowhaul::app
