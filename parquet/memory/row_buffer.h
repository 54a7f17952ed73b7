// Buffered rows not yet converted, leaf by leaf: a cell kind per row, and the
// values without NULLs in the form the leaf converts from. Numbers stay
// numbers; byte strings are copied once, into an arena, since the caller's
// bytes only live until its next row. The storage is reused from one flush
// to the next.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/huge_page_allocator.h"
#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/memory/field.h"
#include "parquet/memory/string_arena.h"

namespace rowhaul::parquet {

// What a buffered cell holds. NULL is 0, so that a leaf's cell kinds serve
// as its definition levels (non-zero: the entry has a value).
enum CellKind : uint8_t {
  kNullCell = 0,
  // A value in the leaf's own store: a text to scan in a text leaf, else
  // the leaf's typed value.
  kValueCell = 1,
  // In a text leaf of numbers, a typed number standing for its text.
  kNumberCell = 2,
};

// One leaf's cells. Each store holds its values in row order.
struct LeafCells {
  HugePageVector<uint8_t> kinds;   // a CellKind per row
  bool has_nulls = false;          // whether any kind is kNullCell
  bool has_numbers = false;        // whether any kind is kNumberCell
  StringArena byte_strings;        // texts; byte strings of PLAIN leaves
  HugePageVector<int32_t> int32s;  // PLAIN INT32
  HugePageVector<int64_t> int64s;  // PLAIN INT64; numbers of text INT32 and INT64
  HugePageVector<float> floats;    // PLAIN FLOAT
  HugePageVector<double> doubles;  // PLAIN DOUBLE; numbers of text DOUBLE

  uint64_t reserved_bytes() const;
  void Clear();
  void Release();
};

class RowBuffer {
 public:
  // `leaves` must outlive the buffer.
  explicit RowBuffer(std::span<const LeafColumn> leaves);

  // Buffers one row, after checking every field against its leaf as
  // Writer::Write describes; a row refused is not buffered.
  Status Append(std::span<const Field> row);
  // Empties the buffer; storage beyond `keep_bytes` is given back, so one
  // flush of huge values does not keep its memory for the rest of the file.
  void Clear(uint64_t keep_bytes);

  // The bytes the buffered rows really take: cell kinds, values and the
  // end offsets of byte strings.
  uint64_t held_bytes() const { return held_bytes_; }
  size_t num_rows() const { return num_rows_; }
  const LeafCells& cells(size_t leaf) const { return cells_[leaf]; }

 private:
  // How a leaf stores its fields, worked out once from its column.
  struct LeafPlan {
    uint8_t unchecked_kinds = 0;  // a bit per Field::Kind taken as it comes
    bool plain = false;
    PhysicalType type = PhysicalType::kByteArray;
  };

  // The LeafCells store that holds a field's value.
  enum class Store { kNone, kByteStrings, kInt32s, kInt64s, kFloats, kDoubles };

  static Store StoreOf(const LeafPlan& plan, Field::Kind kind);
  static uint64_t AppendNullOrNumber(const LeafPlan& plan, const Field& field,
                                     LeafCells* cells);
  void DropCells(std::span<const Field> fields);

  std::span<const LeafColumn> leaves_;
  std::vector<LeafPlan> plans_;   // per leaf
  std::vector<LeafCells> cells_;  // per leaf
  size_t num_rows_ = 0;
  uint64_t held_bytes_ = 0;
};

}  // namespace rowhaul::parquet
