// Turns one leaf's cells in a block of buffered rows into the entries its
// pages are made from. Typed values and definition levels are viewed where
// the row buffer holds them; only texts are scanned into new values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/memory/row_buffer.h"

namespace rowhaul::parquet {

// One leaf's entries for a block, viewed where they lie. Values are dense
// (NULLs take no slot), in the span of the leaf's physical type; byte string
// values are BYTE_ARRAY and FIXED_LEN_BYTE_ARRAY ones. `defined` is non-zero
// for each entry with a value, or empty when every entry has one.
struct ColumnValues {
  size_t num_entries = 0;
  std::span<const uint8_t> defined;
  std::span<const int32_t> int32s;
  std::span<const int64_t> int64s;
  std::span<const float> floats;
  std::span<const double> doubles;
  std::span<const std::string_view> byte_arrays;

  bool has_value(size_t entry) const {
    return defined.empty() || defined[entry] != 0;
  }
};

// Where a conversion puts the values it has to make (scanned numbers, views
// of byte strings), reused from block to block.
struct ConversionScratch {
  std::vector<int32_t> int32s;
  std::vector<int64_t> int64s;
  std::vector<double> doubles;
  std::vector<std::string_view> byte_arrays;
};

// Whether the writer can encode a leaf of this physical type with values
// arriving as `input`. FLOAT and FIXED_LEN_BYTE_ARRAY take PLAIN input only.
bool IsSupportedType(PhysicalType type, ValueInput input);

// Whether converting the leaf can fail: only texts scanned into numbers can.
bool ConversionCanFail(const LeafColumn& leaf);

// Converts rows [begin, end) of column `leaf_index` into `out`, which views
// the row buffer and `scratch` until either changes. On a text that does
// not scan returns the scan's error and sets *failed_row to its row.
Status ConvertColumn(const RowBuffer& rows, size_t leaf_index, const LeafColumn& leaf,
                     size_t begin, size_t end, ConversionScratch* scratch,
                     ColumnValues* out, size_t* failed_row);

}  // namespace rowhaul::parquet
