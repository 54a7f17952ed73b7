// Exact typing: each column by its kind, each native value encoded for its
// column, dates without a calendar day resolved.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/columns/exact_schema.h"
#include "app/columns/row_encoder.h"

namespace rowhaul::app {

class ExactRowEncoder : public RowEncoder {
 public:
  explicit ExactRowEncoder(std::span<const sql::ColumnInfo> columns);

  const std::vector<parquet::ColumnSpec>& specs() const override { return specs_; }

  // Encodes the row's native values; fails naming column and row for the
  // first value the column cannot store. A date without a calendar day (a
  // zero month or day, or 2001-02-31) becomes NULL, or an error in a NOT
  // NULL column.
  Status Encode(const sql::Rows& rows, uint64_t row_number) override;
  std::span<const parquet::Field> fields() const override { return fields_; }

  // The same for values given directly.
  Status EncodeValues(std::span<const sql::Value> values, uint64_t row_number);

 private:
  std::vector<ExactColumn> columns_;
  std::vector<parquet::ColumnSpec> specs_;
  std::vector<std::string> scratch_;  // one per column, reused
  std::vector<parquet::Field> fields_;
};

}  // namespace rowhaul::app
