// The folder names of a partitioned dataset, written the way Hive lays
// them out, so that DuckDB, Spark, Trino and pandas read each value back
// from the path: "name=value", with the characters a path or the reader's
// parsing would misread written as %XX (upper-case hex), and NULL (and the
// empty string, which readers cannot tell from it) as
// __HIVE_DEFAULT_PARTITION__.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/memory/field.h"

namespace rowhaul::app {

inline constexpr std::string_view kHiveNullValue = "__HIVE_DEFAULT_PARTITION__";

// `text` with every character Hive escapes in a path element as %XX: control
// characters, '"', '#', '%', '\'', '*', '/', ':', '=', '?', '\\', DEL, '{',
// '[', ']', '^'.
std::string EscapeHivePathElement(std::string_view text);

// The value of `field` as it goes into a folder name (before escaping):
// byte strings as they are (the column's text: dates YYYY-MM-DD, decimals
// and timestamps as the database wrote them), integers in decimal, floats
// in the shortest form that reads back as the same number; *is_null set
// for NULL.
std::string PartitionValueText(const parquet::Field& field, bool* is_null);

// The value of an exactly typed field as text readers parse back to the
// same value: dates YYYY-MM-DD, timestamps YYYY-MM-DD HH:MM:SS[.ffffff]
// (UTC for a UTC column), decimals with their scale, unsigned integers as
// unsigned; other fields as PartitionValueText. An error for a value with
// no such text (a decimal wider than 16 bytes).
Result<std::string> TypedValueText(const parquet::Field& field,
                                   const parquet::ColumnSpec& spec, bool* is_null);

// "name=value" for one partition column, both escaped.
std::string HiveFolderName(std::string_view name, const parquet::Field& value);
// The same for an already rendered value; nullopt-like `is_null` for NULL.
std::string HiveFolderName(std::string_view name, std::string_view text, bool is_null);

// The name of the NUMBER-th file a copy writes into one partition folder:
// part-SSSSS-RRRRR-NNNNN.parquet, with the statement's number, the split
// range's number (0 for a copy that is not split) and the sequence number,
// so that no two copies, ranges or files of a run share a name.
std::string PartitionFileName(int statement, int range, uint64_t number);

}  // namespace rowhaul::app
