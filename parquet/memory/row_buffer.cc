#include "parquet/memory/row_buffer.h"

#include <limits>
#include <string>

#include "base/quote.h"
#include "parquet/file/schema_names.h"

namespace rowhaul::parquet {
namespace {

using Kind = Field::Kind;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "a NULL";
    case Kind::kBytes: return "a byte string";
    case Kind::kInt64: return "an Int64";
    case Kind::kDouble: return "a Double";
    case Kind::kFloat: return "a Float";
  }
  return "an unknown field";
}

std::string LeafName(const LeafColumn& leaf) {
  return std::string(leaf.input == ValueInput::kPlain ? "a PLAIN " : "a text ") +
         std::string(PhysicalTypeName(leaf.type)) + " leaf";
}

Status ColumnError(const LeafColumn& leaf, const std::string& text) {
  return Status::Error("column " + Quote(leaf.path.back()) + ": " + text);
}

// Whether `leaf` takes a field of `kind` that is not NULL.
bool Takes(const LeafColumn& leaf, Kind kind) {
  const PhysicalType type = leaf.type;
  if (leaf.input == ValueInput::kText) {
    switch (kind) {
      case Kind::kBytes: return true;
      case Kind::kInt64:
        return type == PhysicalType::kInt32 || type == PhysicalType::kInt64 ||
               type == PhysicalType::kDouble;
      case Kind::kDouble: return type == PhysicalType::kDouble;
      default: return false;
    }
  }
  switch (kind) {
    case Kind::kBytes:
      return type == PhysicalType::kByteArray || type == PhysicalType::kFixedLenByteArray;
    case Kind::kInt64: return type == PhysicalType::kInt32 || type == PhysicalType::kInt64;
    case Kind::kFloat: return type == PhysicalType::kFloat;
    case Kind::kDouble: return type == PhysicalType::kDouble;
    default: return false;
  }
}

Status CheckField(const LeafColumn& leaf, const Field& field) {
  if (field.is_null()) {
    if (leaf.max_definition_level > 0) return Status::Ok();
    return Status::Error("NULL in column " + Quote(leaf.path.back()) +
                         ", which the database reports as NOT NULL");
  }
  if (!Takes(leaf, field.kind())) {
    return ColumnError(leaf, std::string(KindName(field.kind())) +
                                 " cannot be written to " + LeafName(leaf));
  }
  if (leaf.input == ValueInput::kText) return Status::Ok();
  if (leaf.type == PhysicalType::kInt32) {
    const int64_t value = field.int64_value();
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      return ColumnError(leaf, "the Int64 " + std::to_string(value) + " does not fit " +
                                   LeafName(leaf));
    }
  }
  if (leaf.type == PhysicalType::kFixedLenByteArray &&
      field.bytes().size() != static_cast<size_t>(leaf.type_length)) {
    return ColumnError(leaf, "a PLAIN FIXED_LEN_BYTE_ARRAY value takes " +
                                 std::to_string(leaf.type_length) + " bytes, not " +
                                 std::to_string(field.bytes().size()));
  }
  return Status::Ok();
}

// Whether CheckField must look at the value of a field of `kind` that
// `leaf` takes: an INT32 must fit, a fixed length must match.
bool ChecksValue(const LeafColumn& leaf, Kind kind) {
  if (leaf.input != ValueInput::kPlain) return false;
  return (leaf.type == PhysicalType::kInt32 && kind == Kind::kInt64) ||
         (leaf.type == PhysicalType::kFixedLenByteArray && kind == Kind::kBytes);
}

}  // namespace

RowBuffer::RowBuffer(std::span<const LeafColumn> leaves)
    : leaves_(leaves), plans_(leaves.size()), cells_(leaves.size()) {
  for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
    LeafPlan& plan = plans_[leaf];
    plan.plain = leaves[leaf].input == ValueInput::kPlain;
    plan.type = leaves[leaf].type;
    for (const Kind kind : {Kind::kNull, Kind::kBytes, Kind::kInt64, Kind::kDouble,
                            Kind::kFloat}) {
      const bool takes = kind == Kind::kNull ? leaves[leaf].max_definition_level > 0
                                             : Takes(leaves[leaf], kind);
      if (takes && !ChecksValue(leaves[leaf], kind)) {
        plan.unchecked_kinds |= static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
      }
    }
  }
}

// Where a field that CheckField accepted goes in a leaf with `plan`.
RowBuffer::Store RowBuffer::StoreOf(const LeafPlan& plan, Kind kind) {
  switch (kind) {
    case Kind::kNull: return Store::kNone;
    case Kind::kBytes: return Store::kByteStrings;
    case Kind::kFloat: return Store::kFloats;
    case Kind::kDouble: return Store::kDoubles;
    case Kind::kInt64:
      // A text DOUBLE leaf keeps the double the integer's text scans to.
      if (plan.type == PhysicalType::kDouble) return Store::kDoubles;
      return plan.plain && plan.type == PhysicalType::kInt32 ? Store::kInt32s
                                                              : Store::kInt64s;
  }
  return Store::kNone;
}

// Stores a NULL or a number that CheckField accepted (Append stores byte
// strings itself); returns the bytes it added: the cell kind and the value.
uint64_t RowBuffer::AppendNullOrNumber(const LeafPlan& plan, const Field& field,
                                       LeafCells* cells) {
  if (field.is_null()) {
    cells->kinds.push_back(kNullCell);
    cells->has_nulls = true;
    return 1;
  }
  // In a text leaf a number stands for its text; in a PLAIN leaf it is the value.
  cells->kinds.push_back(plan.plain ? kValueCell : kNumberCell);
  cells->has_numbers |= !plan.plain;
  const Kind kind = field.kind();
  switch (StoreOf(plan, kind)) {
    case Store::kInt32s:
      cells->int32s.push_back(static_cast<int32_t>(field.int64_value()));
      return 1 + sizeof(int32_t);
    case Store::kInt64s:
      cells->int64s.push_back(field.int64_value());
      return 1 + sizeof(int64_t);
    case Store::kFloats:
      cells->floats.push_back(field.float_value());
      return 1 + sizeof(float);
    case Store::kDoubles:
      if (kind == Kind::kInt64) {
        // The double the integer's decimal text scans to: both round to nearest.
        cells->doubles.push_back(static_cast<double>(field.int64_value()));
      } else if (!plan.plain && field.double_value() != field.double_value()) {
        // Every NaN has the text "NaN", which scans to the one quiet NaN.
        cells->doubles.push_back(std::numeric_limits<double>::quiet_NaN());
      } else {
        cells->doubles.push_back(field.double_value());
      }
      return 1 + sizeof(double);
    default:
      return 1;
  }
}

// Takes back the cells that a refused row left in leaves [0, end), whose
// fields are the row's first ones. The flags may stay set: they only say
// what a leaf may hold.
void RowBuffer::DropCells(std::span<const Field> fields) {
  for (size_t leaf = 0; leaf < fields.size(); ++leaf) {
    LeafCells& cells = cells_[leaf];
    cells.kinds.pop_back();
    switch (StoreOf(plans_[leaf], fields[leaf].kind())) {
      case Store::kByteStrings: cells.byte_strings.PopBack(); break;
      case Store::kInt32s: cells.int32s.pop_back(); break;
      case Store::kInt64s: cells.int64s.pop_back(); break;
      case Store::kFloats: cells.floats.pop_back(); break;
      case Store::kDoubles: cells.doubles.pop_back(); break;
      case Store::kNone: break;
    }
  }
}

uint64_t LeafCells::reserved_bytes() const {
  return kinds.capacity() + byte_strings.reserved_bytes() +
         int32s.capacity() * sizeof(int32_t) + int64s.capacity() * sizeof(int64_t) +
         floats.capacity() * sizeof(float) + doubles.capacity() * sizeof(double);
}

void LeafCells::Clear() {
  kinds.clear();
  has_nulls = false;
  has_numbers = false;
  byte_strings.Clear();
  int32s.clear();
  int64s.clear();
  floats.clear();
  doubles.clear();
}

void LeafCells::Release() { *this = LeafCells(); }

Status RowBuffer::Append(std::span<const Field> row) {
  if (row.size() != leaves_.size()) {
    return Status::Error("row has " + std::to_string(row.size()) + " values for " +
                         std::to_string(leaves_.size()) + " columns");
  }
  uint64_t added_bytes = 0;
  for (size_t leaf = 0; leaf < row.size(); ++leaf) {
    const Field& field = row[leaf];
    const LeafPlan& plan = plans_[leaf];
    if ((plan.unchecked_kinds >> static_cast<unsigned>(field.kind()) & 1) == 0) {
      if (Status status = CheckField(leaves_[leaf], field); !status.ok()) {
        DropCells(row.first(leaf));
        return status;
      }
    }
    LeafCells& cells = cells_[leaf];
    if (field.kind() == Kind::kBytes) {
      // The cell kind, and the bytes with their end offset.
      cells.byte_strings.Append(field.bytes());
      cells.kinds.push_back(kValueCell);
      added_bytes += 1 + sizeof(uint64_t) + field.bytes().size();
    } else {
      added_bytes += AppendNullOrNumber(plan, field, &cells);
    }
  }
  held_bytes_ += added_bytes;
  ++num_rows_;
  return Status::Ok();
}

void RowBuffer::Clear(uint64_t keep_bytes) {
  num_rows_ = 0;
  held_bytes_ = 0;
  uint64_t reserved = 0;
  for (LeafCells& cells : cells_) {
    cells.Clear();
    reserved += cells.reserved_bytes();
  }
  if (reserved <= keep_bytes) return;
  for (LeafCells& cells : cells_) cells.Release();
}

}  // namespace rowhaul::parquet
