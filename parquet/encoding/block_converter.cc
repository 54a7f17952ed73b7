/*
 * Turns a range of buffered rows into spans over a leaf's dense stores, where NULLs take no slot,
 * so a row number first has to become a position. ConvertColumn gets that position by counting the
 * cells before the block, and the span's length by counting those in it. Leaves that need no
 * parsing are then sliced or viewed directly. Text leaves of numbers go through
 * ConvertTextNumbers, which merges scanned texts and typed numbers in row order into the scratch
 * unless a slice will do.
 */
#include "parquet/encoding/block_converter.h"

#include <limits>
#include <string>

#include "parquet/encoding/value_scan.h"

namespace rowhaul::parquet {
namespace {

// How many cells of each kind a run of rows holds; before a block, these
// are where its values start in the leaf's stores.
struct CellCounts {
  // Cells that index the leaf's main store: byte_strings for a text leaf, the typed store for
  // others.
  size_t values = 0;
  // Cells of a text leaf that arrived as typed numbers and index int64s or doubles instead.
  size_t numbers = 0;
};

// A NULL adds to neither count: the kinds value, NULL, number, value give 2 values and 1 number.
CellCounts CountCells(std::span<const uint8_t> kinds) {
  CellCounts counts;
  for (const uint8_t kind : kinds) {
    counts.values += kind == kValueCell;
    counts.numbers += kind == kNumberCell;
  }
  return counts;
}

template <typename T>
std::span<const T> Slice(const HugePageVector<T>& store, size_t first, size_t count) {
  return std::span<const T>(store).subspan(first, count);
}

void ViewByteStrings(const StringArena& arena, size_t first, size_t count,
                     std::vector<std::string_view>* views) {
  // Clearing keeps the capacity, so later blocks of similar size need no new allocation.
  views->clear();
  views->reserve(count);
  for (size_t index = first; index < first + count; ++index)
    views->push_back(arena[index]);
}

// A typed number of a text leaf becomes what its text would scan to.
Status FromNumber(int64_t number, int64_t* out) {
  *out = number;
  return Status::Ok();
}
Status FromNumber(double number, double* out) {
  *out = number;
  return Status::Ok();
}
Status FromNumber(int64_t number, int32_t* out) {
  // The range is checked before the cast, which would otherwise turn 2147483648 into -2147483648
  // without an error.
  if (number >= std::numeric_limits<int32_t>::min() &&
      number <= std::numeric_limits<int32_t>::max()) {
    *out = static_cast<int32_t>(number);
    return Status::Ok();
  }
  // Out of range: the scan's own error for the decimal text.
  return ScanInt32(std::to_string(number), out);
}

// Texts are scanned, typed numbers taken, in row order into `values`.
template <typename T, typename Number>
Status ScanTextNumbers(const LeafCells& cells, size_t begin, size_t end, CellCounts first,
                       Status (*scan)(std::string_view, T*),
                       const HugePageVector<Number>& numbers, std::vector<T>* values,
                       size_t* failed_row) {
  values->clear();
  values->reserve(end - begin);
  // Texts and numbers lie in separate stores, so each has its own cursor. Starting at values 5 and
  // numbers 2, the kinds text, number, NULL, text read byte_strings[5], numbers[2] and
  // byte_strings[6].
  size_t text_index = first.values;
  size_t number_index = first.numbers;
  for (size_t row = begin; row < end; ++row) {
    const uint8_t kind = cells.kinds[row];
    if (kind == kNullCell) continue;
    T value;
    Status status = kind == kValueCell ? scan(cells.byte_strings[text_index++], &value)
                                       : FromNumber(numbers[number_index++], &value);
    // The first failure ends the block. The row reported counts from the start of the buffer, not
    // from `begin`.
    if (!status.ok()) {
      *failed_row = row;
      return status;
    }
    values->push_back(value);
  }
  return Status::Ok();
}

// A text leaf of numbers. A block of typed numbers alone (no text to scan)
// is viewed where it lies, unless INT32 must narrow it.
Status ConvertTextNumbers(const LeafCells& cells, const LeafColumn& leaf, size_t begin,
                          size_t end, CellCounts first, CellCounts count,
                          ConversionScratch* scratch, ColumnValues* out,
                          size_t* failed_row) {
  Status status;
  switch (leaf.type) {
    case PhysicalType::kInt32:
      // Typed numbers are held as 64-bit integers, so an INT32 leaf takes this path even when the
      // block has no text.
      status = ScanTextNumbers(cells, begin, end, first, ScanInt32, cells.int64s,
                               &scratch->int32s, failed_row);
      // The span is taken after the scan, because reserving room may move the vector's storage.
      out->int32s = scratch->int32s;
      return status;
    case PhysicalType::kInt64:
      // With no text in the block its numbers are contiguous in their store. A block of NULLs
      // alone also comes here and gets an empty span.
      if (count.values == 0) {
        out->int64s = Slice(cells.int64s, first.numbers, count.numbers);
        return Status::Ok();
      }
      status = ScanTextNumbers(cells, begin, end, first, ScanInt64, cells.int64s,
                               &scratch->int64s, failed_row);
      out->int64s = scratch->int64s;
      return status;
    // DOUBLE is the supported type left here, since ConversionCanFail keeps BYTE_ARRAY out.
    default:
      if (count.values == 0) {
        out->doubles = Slice(cells.doubles, first.numbers, count.numbers);
        return Status::Ok();
      }
      status = ScanTextNumbers(cells, begin, end, first, ScanDouble, cells.doubles,
                               &scratch->doubles, failed_row);
      out->doubles = scratch->doubles;
      return status;
  }
}

}  // namespace

// ConvertColumn reports no error for an unsupported type: its default branches treat whatever
// remains as DOUBLE or byte strings. Ask here first.
bool IsSupportedType(PhysicalType type, ValueInput input) {
  switch (type) {
    case PhysicalType::kInt32:
    case PhysicalType::kInt64:
    case PhysicalType::kDouble:
    case PhysicalType::kByteArray:
      return true;
    case PhysicalType::kFloat:
    case PhysicalType::kFixedLenByteArray:
      return input == ValueInput::kPlain;
    default:
      return false;
  }
}

// Also the switch by which ConvertColumn picks its path: BYTE_ARRAY texts are viewed as they are,
// other text leaves are parsed.
bool ConversionCanFail(const LeafColumn& leaf) {
  return leaf.input == ValueInput::kText && leaf.type != PhysicalType::kByteArray;
}

Status ConvertColumn(const RowBuffer& rows, size_t leaf_index, const LeafColumn& leaf,
                     size_t begin, size_t end, ConversionScratch* scratch,
                     ColumnValues* out, size_t* failed_row) {
  const LeafCells& cells = rows.cells(leaf_index);
  const std::span<const uint8_t> all_kinds(cells.kinds);
  const std::span<const uint8_t> kinds = all_kinds.subspan(begin, end - begin);
  *out = ColumnValues();
  out->num_entries = kinds.size();
  // The cell kinds double as definition flags, which requires the NULL kind to be zero and the
  // others non-zero. A required leaf leaves the span empty, so has_value is true throughout.
  if (leaf.max_definition_level > 0) out->defined = kinds;
  // Without NULLs and typed numbers, each row has one value in the store.
  const bool one_per_row = !cells.has_nulls && !cells.has_numbers;
  // Counting walks all rows before the block, which the shortcut avoids. With 10 NULLs and no
  // typed numbers before row 1000, the block's values start at 990.
  const CellCounts first =
      one_per_row ? CellCounts{begin, 0} : CountCells(all_kinds.first(begin));
  const CellCounts count = one_per_row ? CellCounts{kinds.size(), 0} : CountCells(kinds);
  if (ConversionCanFail(leaf)) {
    return ConvertTextNumbers(cells, leaf, begin, end, first, count, scratch, out,
                              failed_row);
  }
  switch (leaf.type) {
    case PhysicalType::kInt32:
      out->int32s = Slice(cells.int32s, first.values, count.values);
      break;
    case PhysicalType::kInt64:
      out->int64s = Slice(cells.int64s, first.values, count.values);
      break;
    case PhysicalType::kFloat:
      out->floats = Slice(cells.floats, first.values, count.values);
      break;
    case PhysicalType::kDouble:
      out->doubles = Slice(cells.doubles, first.values, count.values);
      break;
    default:
      ViewByteStrings(cells.byte_strings, first.values, count.values,
                      &scratch->byte_arrays);
      out->byte_arrays = scratch->byte_arrays;
      break;
  }
  return Status::Ok();
}

}  // namespace rowhaul::parquet
