// Turns one leaf's texts in a block of buffered rows into typed entries.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "parquet/file_schema.h"
#include "parquet/row_buffer.h"

namespace rowhaul::parquet {

// One leaf's entries for a block. Values are dense (nulls take no slot);
// `defined` holds one definition level per entry for an OPTIONAL leaf and is
// empty for a REQUIRED one, whose entries all have values. Byte string
// values (BYTE_ARRAY and FIXED_LEN_BYTE_ARRAY) point into the row buffer.
struct ColumnValues {
  size_t num_entries = 0;
  std::vector<uint8_t> defined;
  std::vector<int32_t> int32s;
  std::vector<int64_t> int64s;
  std::vector<float> floats;
  std::vector<double> doubles;
  std::vector<std::string_view> byte_arrays;

  size_t num_values() const;
  bool has_value(size_t entry) const {
    return defined.empty() || defined[entry] != 0;
  }
};

// Whether the writer can encode a leaf of this physical type with values
// arriving as `input`. FLOAT and FIXED_LEN_BYTE_ARRAY take PLAIN input only.
bool IsSupportedType(PhysicalType type, ValueInput input);

// Converts rows [begin, end) of column `leaf_index` into `out` (cleared
// first): texts are scanned, PLAIN values copied as they are. On a bad value
// returns its error and sets *failed_row to its row; a PLAIN value of the
// wrong width is an error naming the column.
Status ConvertColumn(const RowBuffer& rows, size_t leaf_index,
                     const LeafColumn& leaf, size_t begin, size_t end,
                     ColumnValues* out, size_t* failed_row);

}  // namespace rowhaul::parquet
