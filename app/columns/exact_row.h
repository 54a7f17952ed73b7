// A result row in exactly typed form: each native value encoded for its
// column, zero dates resolved, ready for the writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/columns/exact_schema.h"
#include "base/status.h"
#include "parquet/writer.h"
#include "sql/driver.h"

namespace rowhaul::app {

class ExactRow {
 public:
  explicit ExactRow(std::vector<ExactColumn> columns);

  const std::vector<ExactColumn>& columns() const { return columns_; }

  // Encodes one row (`row_number` counts from 1) into fields() and returns
  // the first value that cannot be stored, naming its column and row. A zero
  // date becomes NULL, or an error in a NOT NULL column. Fields view the
  // values and this object's buffers until the next call.
  Status Encode(std::span<const sql::Value> values, uint64_t row_number);
  std::span<const parquet::Field> fields() const { return fields_; }

 private:
  std::vector<ExactColumn> columns_;
  std::vector<std::string> scratch_;  // one per column, reused
  std::vector<parquet::Field> fields_;
};

}  // namespace rowhaul::app
