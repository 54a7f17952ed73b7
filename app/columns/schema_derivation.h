// The Parquet column of each result column, chosen by the type name the
// database reports (exact, case-sensitive) and its nullability.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "parquet/file/file_schema.h"
#include "sql/driver.h"

namespace rowhaul::app {

// INT, TINYINT: INT32. BIGINT, INTEGER: INT64. DOUBLE, DECIMAL: DOUBLE.
// CHAR, TEXT, VARCHAR, DATE, DATETIME, TIMESTAMP: UTF-8 text. Any other name:
// dictionary-encoded UTF-8 text. Nullable columns are OPTIONAL, others
// REQUIRED.
parquet::ColumnSpec DeriveColumnSpec(const sql::ColumnInfo& column);

std::vector<parquet::ColumnSpec> DeriveColumnSpecs(
    std::span<const sql::ColumnInfo> columns);

}  // namespace rowhaul::app
