/*
 * Converts one column of a range of buffered rows into a dense vector of its physical type.
 * ConvertColumn empties the output, records which rows are null for an OPTIONAL leaf, then sends
 * the values through a text scanner or, for PLAIN input, through a copy that checks byte widths.
 * Nulls take no slot among the values, so `defined` is what ties values back to rows. The first
 * bad value ends the conversion, and the values before it stay in the output, which is then
 * incomplete.
 */
#include "parquet/block_converter.h"

#include <optional>
#include <string>

#include "base/little_endian.h"
#include "base/quote.h"
#include "parquet/schema_tag.h"
#include "parquet/value_scan.h"

namespace rowhaul::parquet {
namespace {

// T is deduced from the output vector, so `scan` has to be the scanner that writes that type.
template <typename T, typename Scan>
Status ScanColumn(const RowBuffer& rows, size_t leaf_index, size_t begin,
                  size_t end, Scan scan, std::vector<T>* values, size_t* failed_row) {
  values->reserve(end - begin);
  for (size_t row = begin; row < end; ++row) {
    // Rows holding "7", NULL and "9" leave 7 and 9 here, while ConvertColumn has set `defined` to
    // 1, 0, 1.
    if (rows.is_null(row, leaf_index)) continue;
    T value;
    Status status = scan(rows.value(row, leaf_index), &value);
    if (!status.ok()) {
      *failed_row = row;
      return status;
    }
    values->push_back(value);
  }
  return Status::Ok();
}

// The name shown is the last element of the leaf's path. A width of 4 and a given size of 3 end
// the message with "value takes 4 bytes, not 3".
Status WidthError(const LeafColumn& leaf, size_t width, size_t given) {
  return Status::Error("column " + Quote(leaf.path.back()) + ": a PLAIN " +
                       std::string(PhysicalTypeName(leaf.type)) + " value takes " +
                       std::to_string(width) + " bytes, not " +
                       std::to_string(given));
}

template <typename T>
Status CopyPlainNumbers(const RowBuffer& rows, size_t leaf_index,
                        const LeafColumn& leaf, size_t begin, size_t end,
                        std::vector<T>* values, size_t* failed_row) {
  values->reserve(end - begin);
  for (size_t row = begin; row < end; ++row) {
    if (rows.is_null(row, leaf_index)) continue;
    const std::string_view bytes = rows.value(row, leaf_index);
    // The load below gets a bare pointer and no length, so a shorter value has to be turned away
    // first or the read would run past its end.
    if (bytes.size() != sizeof(T)) {
      *failed_row = row;
      return WidthError(leaf, sizeof(T), bytes.size());
    }
    T value;
    value = LoadLittleEndian<T>(bytes.data());
    values->push_back(value);
  }
  return Status::Ok();
}

// Byte strings are kept as views; a fixed length is checked when given.
Status CopyByteStrings(const RowBuffer& rows, size_t leaf_index,
                       const LeafColumn& leaf, size_t begin, size_t end,
                       std::optional<size_t> fixed_length,
                       std::vector<std::string_view>* values, size_t* failed_row) {
  values->reserve(end - begin);
  for (size_t row = begin; row < end; ++row) {
    if (rows.is_null(row, leaf_index)) continue;
    const std::string_view bytes = rows.value(row, leaf_index);
    // Without a fixed length every size is accepted, the empty string included.
    if (fixed_length && bytes.size() != *fixed_length) {
      *failed_row = row;
      return WidthError(leaf, *fixed_length, bytes.size());
    }
    values->push_back(bytes);
  }
  return Status::Ok();
}

// The vector passed fixes the width that is checked: 4 bytes for int32s and floats, 8 for int64s
// and doubles.
Status CopyPlainColumn(const RowBuffer& rows, size_t leaf_index,
                       const LeafColumn& leaf, size_t begin, size_t end,
                       ColumnValues* out, size_t* failed_row) {
  switch (leaf.type) {
    case PhysicalType::kInt32:
      return CopyPlainNumbers(rows, leaf_index, leaf, begin, end, &out->int32s,
                              failed_row);
    case PhysicalType::kInt64:
      return CopyPlainNumbers(rows, leaf_index, leaf, begin, end, &out->int64s,
                              failed_row);
    case PhysicalType::kFloat:
      return CopyPlainNumbers(rows, leaf_index, leaf, begin, end, &out->floats,
                              failed_row);
    case PhysicalType::kDouble:
      return CopyPlainNumbers(rows, leaf_index, leaf, begin, end, &out->doubles,
                              failed_row);
    case PhysicalType::kFixedLenByteArray:
      return CopyByteStrings(rows, leaf_index, leaf, begin, end,
                             static_cast<size_t>(leaf.type_length),
                             &out->byte_arrays, failed_row);
    // BYTE_ARRAY lands here with no length to check. So would the types not named above, which
    // IsSupportedType refuses.
    default:
      return CopyByteStrings(rows, leaf_index, leaf, begin, end, std::nullopt,
                             &out->byte_arrays, failed_row);
  }
}

}  // namespace

// ConvertColumn clears all the vectors and fills one, so the sum is that one's size. It falls
// short of num_entries by the number of nulls.
size_t ColumnValues::num_values() const {
  return int32s.size() + int64s.size() + floats.size() + doubles.size() +
         byte_arrays.size();
}

bool IsSupportedType(PhysicalType type, ValueInput input) {
  switch (type) {
    case PhysicalType::kInt32:
    case PhysicalType::kInt64:
    case PhysicalType::kDouble:
    case PhysicalType::kByteArray:
      return true;
    // ConvertColumn has no scanner for these two: as texts they would reach its default branch and
    // be stored unscanned as byte strings.
    case PhysicalType::kFloat:
    case PhysicalType::kFixedLenByteArray:
      return input == ValueInput::kPlain;
    default:
      return false;
  }
}

Status ConvertColumn(const RowBuffer& rows, size_t leaf_index,
                     const LeafColumn& leaf, size_t begin, size_t end,
                     ColumnValues* out, size_t* failed_row) {
  // `out` may last have held a leaf of another type, so every vector is cleared, not just the one
  // about to be filled. Stale values would otherwise be counted by num_values().
  out->num_entries = end - begin;
  out->defined.clear();
  out->int32s.clear();
  out->int64s.clear();
  out->floats.clear();
  out->doubles.clear();
  out->byte_arrays.clear();
  if (leaf.max_definition_level > 0) {
    out->defined.reserve(end - begin);
    for (size_t row = begin; row < end; ++row) {
      out->defined.push_back(rows.is_null(row, leaf_index) ? 0 : 1);
    }
  }
  // This test comes before the switch because a PLAIN number is raw little-endian bytes, which the
  // scanners below would try to read as text.
  if (leaf.input == ValueInput::kPlain) {
    return CopyPlainColumn(rows, leaf_index, leaf, begin, end, out, failed_row);
  }
  switch (leaf.type) {
    case PhysicalType::kInt32:
      return ScanColumn(rows, leaf_index, begin, end, ScanInt32,
                        &out->int32s, failed_row);
    case PhysicalType::kInt64:
      return ScanColumn(rows, leaf_index, begin, end, ScanInt64,
                        &out->int64s, failed_row);
    case PhysicalType::kDouble:
      return ScanColumn(rows, leaf_index, begin, end, ScanDouble,
                        &out->doubles, failed_row);
    default:
      out->byte_arrays.reserve(end - begin);
      for (size_t row = begin; row < end; ++row) {
        if (!rows.is_null(row, leaf_index)) {
          out->byte_arrays.push_back(rows.value(row, leaf_index));
        }
      }
      return Status::Ok();
  }
}

}  // namespace rowhaul::parquet
