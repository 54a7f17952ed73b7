// The file schema: schema elements, leaf columns with their levels, and the
// two ways to obtain it (a JSON schema description, or typed column specs).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "parquet/name_conversion.h"
#include "parquet/schema_element.h"
#include "parquet/types.h"

namespace rowhaul::parquet {

// The logical type of an exactly typed column. kNone writes no logicalType
// field, so the column reads as its physical and converted type say.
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

// How a leaf's field bytes reach Writer::Write.
enum class ValueInput {
  // Column text, scanned into the physical type (the default).
  kText,
  // The value's PLAIN encoding already: 4 or 8 bytes little-endian for
  // INT32, INT64, FLOAT and DOUBLE; exactly `type_length` bytes for
  // FIXED_LEN_BYTE_ARRAY (a decimal in big-endian two's complement); the
  // bytes themselves, unchecked, for BYTE_ARRAY.
  kPlain,
};

// One column, described the typed way. The name is cleaned like a tag's
// name (tabs removed, white space trimmed) but never split.
struct ColumnSpec {
  std::string name;
  PhysicalType type = PhysicalType::kByteArray;
  std::optional<ConvertedType> converted_type;
  Encoding encoding = Encoding::kPlain;
  Repetition repetition = Repetition::kRequired;
  ColumnLogicalType logical_type;  // written only when set
  int32_t type_length = 0;         // FIXED_LEN_BYTE_ARRAY only
  ValueInput input = ValueInput::kText;
};

struct LeafColumn {
  size_t element_index = 0;            // into FileSchema::elements
  std::vector<std::string> path;       // external names below the root
  std::string internal_path;           // internal names joined by '\x01'
  PhysicalType type = PhysicalType::kByteArray;
  Encoding encoding = Encoding::kPlain;
  bool omit_stats = false;
  int max_definition_level = 0;        // 1 for OPTIONAL, 0 for REQUIRED
  int max_repetition_level = 0;
  // The name as it would key the row's JSON object (before clean-up); only
  // used for the row size estimate.
  std::string source_name;

  bool is_dictionary() const {
    return encoding == Encoding::kPlainDictionary ||
           encoding == Encoding::kRleDictionary;
  }
};

struct FileSchema {
  std::vector<SchemaElement> elements;  // root first, depth-first pre-order,
                                        // with external names
  std::vector<LeafColumn> leaves;       // in schema leaf order
};

// Reads a JSON schema description (a Tag and its Fields). Errors carry the
// exact texts of the description format, e.g.
// "failed parse tag: expect 'key=value' but got 'b)'".
Result<FileSchema> ReadSchemaDescription(std::string_view json);

// Builds the same file schema from typed specs: the root named `root_name`,
// one leaf per column. Names holding ',' or '=' are carried whole.
Result<FileSchema> BuildFileSchema(std::string_view root_name,
                                   std::span<const ColumnSpec> columns);

}  // namespace rowhaul::parquet
