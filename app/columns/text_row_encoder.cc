/*
 * Fills one writer field per column for each row, trying in turn null, a native number, text the
 * value already holds, and text formatted into the column's own buffer. The constructor sizes the
 * buffers and settles once which native numbers each column takes, so Encode only looks that up by
 * index. Fields can point into those buffers, which the next Encode call overwrites.
 */
#include "app/columns/text_row_encoder.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/columns/schema_derivation.h"
#include "base/utf8.h"
#include "sql/column_text.h"

namespace rowhaul::app {
namespace {

using Kind = sql::Value::Kind;

bool IsText(Kind kind) { return kind == Kind::kBytes || kind == Kind::kText; }

}  // namespace

TextRowEncoder::TextRowEncoder(std::span<const sql::ColumnInfo> columns)
    : specs_(DeriveColumnSpecs(columns)),
      raw_(columns.size()),
      repaired_(columns.size()),
      fields_(columns.size()) {
  number_inputs_.reserve(specs_.size());
  for (const parquet::ColumnSpec& spec : specs_) {
    switch (spec.type) {
      case parquet::PhysicalType::kInt32:
      case parquet::PhysicalType::kInt64:
        number_inputs_.push_back(NumberInput::kIntegers);
        break;
      case parquet::PhysicalType::kDouble:
        number_inputs_.push_back(NumberInput::kIntegersAndDoubles);
        break;
      default: number_inputs_.push_back(NumberInput::kNone);
    }
  }
}

bool TextRowEncoder::TypedNumber(const sql::Value& value, NumberInput input,
                                 parquet::Field* field) {
  if (input == NumberInput::kNone) return false;
  switch (value.kind) {
    case Kind::kInt:
      *field = parquet::Field::Int64(value.int_value);
      return true;
    case Kind::kUint:
      // A value above INT64_MAX, such as 9223372036854775808, would turn negative in the cast, so
      // it goes on as text.
      if (value.uint_value > static_cast<uint64_t>(INT64_MAX)) return false;
      *field = parquet::Field::Int64(static_cast<int64_t>(value.uint_value));
      return true;
    case Kind::kFloat64:
      // A double bound for an integer column is passed on as text, which leaves the conversion to
      // the writer's scan.
      if (input != NumberInput::kIntegersAndDoubles) return false;
      *field = parquet::Field::Double(value.float64_value);
      return true;
    default: return false;
  }
}

Status TextRowEncoder::Encode(const sql::Rows& rows, uint64_t /*row_number*/) {
  const std::span<const sql::Value> values = rows.Values();
  for (size_t column_idx = 0; column_idx < fields_.size(); ++column_idx) {
    // The row must have at least as many values as the constructor was given columns, since the
    // index is not checked here.
    const sql::Value& value = values[column_idx];
    parquet::Field& field = fields_[column_idx];
    if (value.kind == Kind::kNull) {
      field = parquet::Field::Null();
      continue;
    }
    if (TypedNumber(value, number_inputs_[column_idx], &field)) continue;
    const std::optional<std::string_view> held = sql::HeldColumnText(value);
    if (!held) {
      // Each column has its own buffer because its field views the text after the loop has moved
      // on to the next column.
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
