#include "sql/rows.h"

#include <string>

#include "base/quote.h"
#include "sql/column_text.h"
#include "sql/connection_pool.h"

namespace rowhaul::sql {

Rows::Rows(std::unique_ptr<DriverRows> rows, std::function<void(bool broken)> release)
    : rows_(std::move(rows)), release_(std::move(release)) {
  values_.resize(rows_->Columns().size());
  columns_ = rows_->Columns();
}

Rows::~Rows() { Close(); }

const std::vector<ColumnInfo>& Rows::ColumnTypes() const { return columns_; }

bool Rows::Next() {
  if (closed_) return false;
  has_row_ = rows_->Next(values_);
  // The end of the rows, or a failure, gives the connection back at once.
  if (!has_row_) Close();
  return has_row_;
}

Status Rows::Scan(std::vector<RawBytes>& targets) const {
  if (closed_) return Status::Error("sql: Rows are closed");
  if (!has_row_) return Status::Error("sql: Scan called without calling Next");
  if (targets.size() != values_.size()) {
    return Status::Error("sql: expected " + std::to_string(values_.size()) +
                         " destination arguments in Scan, not " +
                         std::to_string(targets.size()));
  }
  for (size_t column_idx = 0; column_idx < values_.size(); ++column_idx) {
    const Value& value = values_[column_idx];
    RawBytes& target = targets[column_idx];
    target.is_null = value.kind == Value::Kind::kNull;
    if (!FormatColumnText(value, &target.bytes)) {
      const std::string_view type_name =
          value.type_name.empty() ? std::string_view("unknown") : value.type_name;
      return Status::Error("sql: Scan error on column index " +
                           std::to_string(column_idx) + ", name " +
                           Quote(columns_[column_idx].name) +
                           ": unsupported Scan, storing driver.Value type " +
                           std::string(type_name) + " into type sql::RawBytes");
    }
  }
  return Status::Ok();
}

Status Rows::Error() const {
  // Drivers word a lost connection themselves; the code tells callers it
  // was the connection.
  return closed_ ? error_ : rows_->Error();
}

void Rows::Close() {
  if (closed_) return;
  closed_ = true;
  has_row_ = false;
  rows_->Close();
  error_ = rows_->Error();
  // The driver's result may refer to its connection: end it before the
  // connection goes back to the pool.
  rows_.reset();
  if (release_) release_(error_.is_bad_connection());
}

}  // namespace rowhaul::sql
