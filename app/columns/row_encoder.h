// Turning a result's rows into the writer's fields: the one interface the
// copy loop calls, whichever way the columns are typed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/writer/writer.h"
#include "sql/rows.h"

namespace rowhaul::app {

// How a copy types its columns.
enum class ColumnTyping {
  kByTypeName,  // the default: by the type name, values as column texts
  kExact,       // by the column kind, native values stored exactly
};

class RowEncoder {
 public:
  virtual ~RowEncoder() = default;

  // The file's columns, one per result column.
  virtual const std::vector<parquet::ColumnSpec>& specs() const = 0;

  // Encodes the current row of `rows` (`row_number` counts from 1) into
  // fields(). Returns the first value that cannot be stored, naming its
  // column. Fields stay valid until the next call or the next row.
  virtual Status Encode(const sql::Rows& rows, uint64_t row_number) = 0;
  virtual std::span<const parquet::Field> fields() const = 0;
};

// The encoder for a result with `columns`, typed as `typing` says.
std::unique_ptr<RowEncoder> MakeRowEncoder(std::span<const sql::ColumnInfo> columns,
                                           ColumnTyping typing);

}  // namespace rowhaul::app
