// The exactly typed Parquet column of each result column: the physical and
// logical type that hold its native values without loss, chosen by the type
// name and size facts the database reports.
#pragma once

#include <span>
#include <vector>

#include "parquet/file_schema.h"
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
  kBit,          // a BIT(n) value, most significant byte first, as INT64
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

// Whose vocabulary a column's type name is in. The same name can name
// different types: FLOAT is 32 bits in MySQL and 64 bits in DM, and
// TIMESTAMP is a UTC instant in MySQL but a wall-clock time in DM.
enum class TypeNames { kMysql, kDm };

// MySQL names: TINYINT ... BIGINT (and UNSIGNED): INT32/INT64 with the integer logical
// type of their width. YEAR: INT32 (16 bits). FLOAT, DOUBLE: FLOAT, DOUBLE.
// DECIMAL(p,s): DECIMAL on INT32 (p <= 9), INT64 (p <= 18) or
// FIXED_LEN_BYTE_ARRAY (p <= 38), exact text above. DATE: DATE.
// DATETIME: TIMESTAMP(MICROS) local; TIMESTAMP: TIMESTAMP(MICROS) in UTC.
// JSON: JSON. Byte strings (BINARY, VARBINARY, BLOBs, GEOMETRY): bytes
// without annotation. BIT: INT64. ENUM, SET, unknown names: dictionary
// text. Other text and TIME: text.
// DM names (in any letter case): TINYINT/BYTE, SMALLINT, INT/INTEGER,
// BIGINT as signed integers of their width; BIT and BOOLEAN as signed 8-bit
// integers (0 or 1). REAL: FLOAT; FLOAT, DOUBLE, DOUBLE PRECISION: DOUBLE.
// DEC/DECIMAL/NUMERIC/NUMBER as MySQL's DECIMAL. DATE: DATE. TIMESTAMP,
// DATETIME: TIMESTAMP(MICROS) local; with a (local) time zone: in UTC. TIME
// (with or without zone) and intervals: text. BINARY, VARBINARY, BLOB,
// IMAGE, LONGVARBINARY: bytes. Character and CLOB names: text. Others:
// dictionary text.
ExactColumn DeriveExactColumn(const sql::ColumnInfo& column,
                              TypeNames names = TypeNames::kMysql);

std::vector<ExactColumn> DeriveExactColumns(std::span<const sql::ColumnInfo> columns,
                                            TypeNames names = TypeNames::kMysql);

std::vector<parquet::ColumnSpec> SpecsOf(std::span<const ExactColumn> columns);

// The fewest bytes whose two's complement holds every unscaled value of
// `precision` decimal digits (1 to 38).
int DecimalByteWidth(int precision);

}  // namespace rowhaul::app
