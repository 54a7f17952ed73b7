/*
 * Maps each result column to a Parquet column by comparing its type name with fixed lists. Specs
 * come out in the order of the input columns, so one index serves both. TextRowEncoder builds on
 * that order and reads each spec's physical type to decide which native numbers the column takes.
 */
#include "app/columns/schema_derivation.h"

#include <string_view>

namespace rowhaul::app {

parquet::ColumnSpec DeriveColumnSpec(const sql::ColumnInfo& column) {
  using parquet::ConvertedType;
  using parquet::Encoding;
  using parquet::PhysicalType;
  parquet::ColumnSpec spec;
  spec.name = column.name;
  spec.repetition = column.nullable ? parquet::Repetition::kOptional
                                    : parquet::Repetition::kRequired;
  const std::string_view type = column.type_name;
  if (type == "INT" || type == "TINYINT") {
    spec.type = PhysicalType::kInt32;
  } else if (type == "BIGINT" || type == "INTEGER") {
    spec.type = PhysicalType::kInt64;
  } else if (type == "DOUBLE" || type == "DECIMAL") {
    spec.type = PhysicalType::kDouble;
  } else if (type == "CHAR" || type == "TEXT" || type == "VARCHAR" || type == "DATE" ||
             type == "DATETIME" || type == "TIMESTAMP") {
    spec.type = PhysicalType::kByteArray;
    spec.converted_type = ConvertedType::kUtf8;
  } else {
    // Names match whole and by letter case, so "int" or "UNSIGNED INT" also lands here and is
    // stored as text, not INT32.
    spec.type = PhysicalType::kByteArray;
    spec.converted_type = ConvertedType::kUtf8;
    spec.encoding = Encoding::kPlainDictionary;
  }
  return spec;
}

std::vector<parquet::ColumnSpec> DeriveColumnSpecs(
    std::span<const sql::ColumnInfo> columns) {
  std::vector<parquet::ColumnSpec> specs;
  specs.reserve(columns.size());
  for (const sql::ColumnInfo& column : columns) specs.push_back(DeriveColumnSpec(column));
  return specs;
}

}  // namespace rowhaul::app
