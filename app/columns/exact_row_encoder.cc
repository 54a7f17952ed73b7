#include "app/columns/exact_row_encoder.h"

#include "app/columns/exact_value.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

// What a date without a calendar day is, for the stop of a NOT NULL column.
const char* NoDateText(ExactOutcome outcome) {
  return outcome == ExactOutcome::kZeroDate ? "a zero date (month or day 0)"
                                            : "an invalid date (a day past its month's end)";
}

}  // namespace

ExactRowEncoder::ExactRowEncoder(std::span<const sql::ColumnInfo> columns)
    : columns_(DeriveExactColumns(columns)),
      specs_(SpecsOf(columns_)),
      scratch_(columns_.size()),
      fields_(columns_.size()) {}

Status ExactRowEncoder::Encode(const sql::Rows& rows, uint64_t row_number) {
  return EncodeValues(rows.Values(), row_number);
}

Status ExactRowEncoder::EncodeValues(std::span<const sql::Value> values, uint64_t row_number) {
  for (size_t column_idx = 0; column_idx < columns_.size(); ++column_idx) {
    const ExactColumn& column = columns_[column_idx];
    parquet::Field& field = fields_[column_idx];
    Result<ExactOutcome> outcome =
        EncodeExactValue(column, values[column_idx], &scratch_[column_idx], &field);
    const auto place = [&] {
      return "column " + Quote(column.spec.name) + ", row " + std::to_string(row_number);
    };
    if (!outcome.ok()) return Status::Error(place() + ": " + outcome.status().message());
    if (*outcome == ExactOutcome::kValue) continue;
    if (*outcome != ExactOutcome::kNull &&
        column.spec.repetition == parquet::Repetition::kRequired) {
      return Status::Error(place() + ": " + NoDateText(*outcome) +
                           " has no exact value, and the database reports the column as "
                           "NOT NULL");
    }
    field = parquet::Field::Null();
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
