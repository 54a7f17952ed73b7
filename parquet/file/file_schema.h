// The file schema: schema elements and leaf columns with their levels,
// built from typed column specs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "parquet/file/schema_element.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

// How a leaf's values reach Writer::Write (which says what fields each
// takes).
enum class ValueInput {
  // Column text, scanned into the physical type (the default).
  kText,
  // The values themselves, stored as they are: numbers as numbers, exactly
  // `type_length` bytes for FIXED_LEN_BYTE_ARRAY (a decimal in big-endian
  // two's complement), the bytes, unchecked, for BYTE_ARRAY.
  kPlain,
};

// One column, described the typed way. The name is cleaned (CleanName).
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

// How statistics order a leaf's values: page and chunk min/max and the
// column index.
enum class ValueOrder {
  // As the physical type orders: signed integers, floats by value (NaN left
  // out), byte strings unsigned byte by byte.
  kPhysical,
  // INT32 and INT64 compared as unsigned integers (UINT_8 .. UINT_64).
  kUnsigned,
  // Equal-length big-endian two's complement numbers, signed (a decimal in a
  // FIXED_LEN_BYTE_ARRAY).
  kSignedBigEndian,
};

// A column of the standard layout (text input, no logical type), for callers
// that spell their columns out in a table.
ColumnSpec MakeColumnSpec(std::string name, PhysicalType type,
                          std::optional<ConvertedType> converted_type, Encoding encoding,
                          Repetition repetition);

struct LeafColumn {
  size_t element_index = 0;       // into FileSchema::elements
  std::vector<std::string> path;  // names below the root
  PhysicalType type = PhysicalType::kByteArray;
  Encoding encoding = Encoding::kPlain;
  bool omit_stats = false;
  int max_definition_level = 0;  // 1 for OPTIONAL, 0 for REQUIRED
  ValueInput input = ValueInput::kText;
  int32_t type_length = 0;  // FIXED_LEN_BYTE_ARRAY only
  ValueOrder order = ValueOrder::kPhysical;
  // The name as it would key the row's JSON object (before clean-up); only
  // used for the row size estimate.
  std::string source_name;

  bool is_dictionary() const {
    return encoding == Encoding::kPlainDictionary || encoding == Encoding::kRleDictionary;
  }
};

struct FileSchema {
  std::vector<SchemaElement> elements;  // root first, depth-first pre-order,
                                        // with external names
  std::vector<LeafColumn> leaves;       // in schema leaf order
  // Whether the footer names each leaf's sort order (TypeDefinedOrder):
  // only for schemas built from specs with a logical type, so that other
  // files keep their bytes.
  bool column_orders = false;
};

// Builds a flat schema: one root group, then its leaf columns in order.
class FileSchemaBuilder {
 public:
  explicit FileSchemaBuilder(SchemaElement root);

  // Adds a leaf below the root: `element` as the file describes it (its name
  // the name written), `leaf` with what the writer needs beyond that. The
  // builder sets the leaf's element index, path and definition level.
  void AddLeaf(SchemaElement element, LeafColumn leaf);
  // Has the footer name each leaf's sort order.
  void WriteColumnOrders() { schema_.column_orders = true; }

  // Refuses two leaves that the file would name alike: readers could not
  // tell them apart.
  Result<FileSchema> Finish() &&;

 private:
  FileSchema schema_;
};

// Builds the file schema from typed specs: the root named `root_name`,
// one leaf per column. Names holding ',' or '=' are carried whole. A logical
// type sets the matching converted type (a spec's own converted type must
// agree with it) and, for a decimal, the element's scale and precision; a
// logical type, length or input the physical type cannot carry is an error
// naming the column.
Result<FileSchema> BuildFileSchema(std::string_view root_name,
                                   std::span<const ColumnSpec> columns);

}  // namespace rowhaul::parquet
