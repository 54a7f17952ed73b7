// The default typing: columns by their type name, each value as its column
// text, which the writer scans into the column's type.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/columns/row_encoder.h"

namespace rowhaul::app {

class TextRowEncoder : public RowEncoder {
 public:
  explicit TextRowEncoder(std::span<const sql::ColumnInfo> columns);

  const std::vector<parquet::ColumnSpec>& specs() const override { return specs_; }

  // A number the backend already holds goes to a number column as it is
  // (the writer stores what its column text would scan to, without the
  // print and the scan): integers that fit 64 bits to INT32, INT64 and
  // DOUBLE columns, doubles to DOUBLE columns. Texts the backend already
  // holds are viewed where they lie (valid until the next row, and the
  // writer copies them before that); the rest are formatted into buffers
  // reused from row to row. Only byte strings and texts can hold bytes
  // outside UTF-8: the formatted kinds are ASCII, and bad bytes are replaced
  // by U+FFFD. A value without column text fails as the access layer's scan
  // does.
  Status Encode(const sql::Rows& rows, uint64_t row_number) override;
  std::span<const parquet::Field> fields() const override { return fields_; }

 private:
  // Which typed numbers a column's leaf takes in place of their text.
  enum class NumberInput : uint8_t { kNone, kIntegers, kIntegersAndDoubles };

  static bool TypedNumber(const sql::Value& value, NumberInput input, parquet::Field* field);

  std::vector<parquet::ColumnSpec> specs_;
  std::vector<NumberInput> number_inputs_;  // per column
  std::vector<sql::RawBytes> raw_;
  std::vector<std::string> repaired_;  // reused for invalid UTF-8
  std::vector<parquet::Field> fields_;
};

}  // namespace rowhaul::app
