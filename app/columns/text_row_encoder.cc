#include "app/columns/text_row_encoder.h"

#include <optional>
#include <string_view>

#include "app/columns/schema_derivation.h"
#include "base/utf8.h"
#include "sql/column_text.h"

namespace rowhaul::app {
namespace {

bool IsText(sql::Value::Kind kind) {
  return kind == sql::Value::Kind::kBytes || kind == sql::Value::Kind::kText;
}

}  // namespace

TextRowEncoder::TextRowEncoder(std::span<const sql::ColumnInfo> columns)
    : specs_(DeriveColumnSpecs(columns)),
      raw_(columns.size()),
      repaired_(columns.size()),
      fields_(columns.size()) {}

Status TextRowEncoder::Encode(const sql::Rows& rows, uint64_t /*row_number*/) {
  const std::span<const sql::Value> values = rows.Values();
  for (size_t column_idx = 0; column_idx < fields_.size(); ++column_idx) {
    const sql::Value& value = values[column_idx];
    parquet::Field& field = fields_[column_idx];
    const std::optional<std::string_view> held = sql::HeldColumnText(value);
    if (value.kind == sql::Value::Kind::kNull) {
      field = parquet::Field::Null();
    } else if (!held) {
      std::string& text = raw_[column_idx].bytes;
      // The scan names the column of a value that has no column text.
      if (!sql::FormatColumnText(value, &text)) return rows.Scan(raw_);
      field = parquet::Field::Bytes(text);
    } else if (!IsText(value.kind) || IsValidUtf8(*held)) {
      field = parquet::Field::Bytes(*held);
    } else {
      // The size estimate still counts what the database sent: each bad
      // byte as the six of its escape \ufffd.
      ReplaceInvalidUtf8(*held, &repaired_[column_idx]);
      field = parquet::Field::Repaired(repaired_[column_idx], *held);
    }
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
