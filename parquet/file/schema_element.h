// Parquet's SchemaElement, holding the fields this writer can emit. Absent
// optional fields are not serialised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "parquet/file/types.h"

namespace rowhaul::parquet {

// The logical type annotation of a leaf (Parquet's LogicalType union, the
// members this writer emits). kNone writes no logicalType field, so the
// column reads as its physical and converted type say.
struct ColumnLogicalType {
  enum class Kind { kNone, kString, kJson, kDecimal, kDate, kTimestamp, kInteger };
  Kind kind = Kind::kNone;
  int32_t precision = 0;         // kDecimal
  int32_t scale = 0;             // kDecimal
  bool adjusted_to_utc = false;  // kTimestamp, always in microseconds
  int bit_width = 0;             // kInteger: 8, 16, 32 or 64
  bool is_signed = true;         // kInteger

  bool operator==(const ColumnLogicalType&) const = default;
};

struct SchemaElement {
  std::optional<PhysicalType> type;
  std::optional<int32_t> type_length;
  std::optional<Repetition> repetition_type;
  std::string name;
  std::optional<int32_t> num_children;
  std::optional<ConvertedType> converted_type;
  std::optional<int32_t> scale;
  std::optional<int32_t> precision;
  std::optional<int32_t> field_id;
  ColumnLogicalType logical_type;

  bool operator==(const SchemaElement&) const = default;
};

}  // namespace rowhaul::parquet
