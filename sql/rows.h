// A result set of the access layer: column names and information, row
// iteration, and the scan of each value into its column text.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"
#include "sql/driver.h"

namespace rowhaul::sql {

// The scan target of one column: the column text of the current row, or
// NULL. The buffer is reused from row to row.
struct RawBytes {
  std::string bytes;
  bool is_null = false;
};

class Rows {
 public:
  // `release` gives the connection back to the pool (or drops it when it
  // broke); it runs once, on Close.
  Rows(std::unique_ptr<DriverRows> rows, std::function<void(bool broken)> release);
  ~Rows();  // closes

  const std::vector<ColumnInfo>& ColumnTypes() const;

  // Advances to the next row; false at the end or on error (see Error).
  bool Next();

  // Converts the current row into column texts, one target per column:
  // byte strings and texts unchanged, integers in decimal, floats in their
  // shortest form, booleans as true/false, points in time as RFC 3339.
  // A structured value fails with
  // `sql: Scan error on column index N, name "NAME": unsupported Scan, ...`.
  Status Scan(std::vector<RawBytes>& targets) const;

  // The current row's values as the backend delivered them, one per column.
  // Views stay valid until the next call of Next or Close.
  std::span<const Value> Values() const { return values_; }

  // The error that ended Next, or Ok. A broken connection reads
  // "driver: bad connection".
  Status Error() const;

  // Ends the result and releases its connection. Safe to call twice.
  void Close();

 private:
  std::unique_ptr<DriverRows> rows_;  // null once closed
  std::function<void(bool broken)> release_;
  std::vector<ColumnInfo> columns_;   // kept for after Close
  std::vector<Value> values_;
  Status error_;                      // the driver's error, kept at Close
  bool has_row_ = false;
  bool closed_ = false;
};

}  // namespace rowhaul::sql
