/*
 * Turns typed column specs into a flat file schema: the root element, then one element and one
 * leaf record per column, in the order given. For each column the two are filled side by side,
 * checked against the column's logical type, and handed to the builder, which adds position, path
 * and level. Finish has to come last, because it compares the names of the leaves and counts them
 * into the root. The first error ends the build, and no partial schema is returned.
 */
#include "parquet/file/file_schema.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "base/quote.h"
#include "parquet/file/logical_type.h"
#include "parquet/file/schema_names.h"

namespace rowhaul::parquet {
namespace {

Status ColumnError(const SchemaElement& element, const std::string& text) {
  return Status::Error("column " + Quote(element.name) + ": " + text);
}

// Checks what `spec` asks of its physical type, and gives `element` and
// `leaf` its logical type, fixed length, value input and statistics order.
// Returns whether the column has a logical type.
Result<bool> ApplyTypedParts(const ColumnSpec& spec, SchemaElement* element,
                             LeafColumn* leaf) {
  const bool fixed = spec.type == PhysicalType::kFixedLenByteArray;
  // A length of 16 passes for FIXED_LEN_BYTE_ARRAY and 0 does not; for the other types nothing but
  // 0 passes.
  if (fixed ? spec.type_length < 1 : spec.type_length != 0) {
    return ColumnError(*element, fixed ? "FIXED_LEN_BYTE_ARRAY needs a positive length"
                                       : "only FIXED_LEN_BYTE_ARRAY takes a length");
  }
  if (const Status status =
          CheckLogicalType(spec.logical_type, spec.type, spec.type_length);
      !status.ok()) {
    return ColumnError(*element, status.message());
  }
  const bool has_logical_type = spec.logical_type.kind != ColumnLogicalType::Kind::kNone;
  if (has_logical_type) {
    // Comes after CheckLogicalType because the conversion takes an integer width it does not know
    // as 64 bits. A spec without a converted type gets this one; a spec that puts UTF8 next to a
    // DATE is refused.
    const std::optional<ConvertedType> converted = ConvertedTypeFor(spec.logical_type);
    if (spec.converted_type && spec.converted_type != converted) {
      return ColumnError(*element,
                         "converted type " +
                             std::string(ConvertedTypeName(*spec.converted_type)) +
                             " contradicts its logical type");
    }
    element->converted_type = converted;
    element->logical_type = spec.logical_type;
    // Replaces the zeros that ElementOf put there.
    if (spec.logical_type.kind == ColumnLogicalType::Kind::kDecimal) {
      element->scale = spec.logical_type.scale;
      element->precision = spec.logical_type.precision;
    }
  }
  leaf->input = spec.input;
  leaf->type_length = spec.type_length;
  leaf->order = OrderFor(spec.logical_type, spec.type);
  return has_logical_type;
}

// The element of a column of the standard layout: a UTF8 column reads as a
// string. Length, scale, precision and field id are written as zero.
SchemaElement ElementOf(const ColumnSpec& spec) {
  SchemaElement element;
  element.type = spec.type;
  element.type_length = spec.type_length;
  element.repetition_type = spec.repetition;
  element.name = CleanName(spec.name);
  element.converted_type = spec.converted_type;
  element.scale = 0;
  element.precision = 0;
  element.field_id = 0;
  // Set on the element alone: the spec's own logical type stays as it was, so a plain UTF8 column
  // makes ApplyTypedParts return false and does not switch on the footer's column orders.
  if (spec.converted_type == ConvertedType::kUtf8) {
    element.logical_type.kind = ColumnLogicalType::Kind::kString;
  }
  return element;
}

}  // namespace

FileSchemaBuilder::FileSchemaBuilder(SchemaElement root) {
  schema_.elements.push_back(std::move(root));
}

void FileSchemaBuilder::AddLeaf(SchemaElement element, LeafColumn leaf) {
  // Read before the push below, so the first leaf gets 1, the root being element 0.
  leaf.element_index = schema_.elements.size();
  leaf.path = {element.name};
  leaf.max_definition_level = element.repetition_type == Repetition::kRequired ? 0 : 1;
  schema_.elements.push_back(std::move(element));
  schema_.leaves.push_back(std::move(leaf));
}

Result<FileSchema> FileSchemaBuilder::Finish() && {
  // The keys are views of the strings in schema_.leaves, which must stay unchanged while the map
  // is in use. BuildFileSchema passes cleaned names, so two source names that clean to the same
  // text collide here. The message counts from 1: leaves 0 and 2 are reported as columns 1 and 3.
  std::unordered_map<std::string_view, size_t> position_by_name;
  for (size_t i = 0; i < schema_.leaves.size(); ++i) {
    const std::string& name = schema_.leaves[i].path.back();
    const auto [it, inserted] = position_by_name.emplace(name, i);
    if (!inserted) {
      return Status::Error("duplicate column name " + Quote(name) + " (columns " +
                           std::to_string(it->second + 1) + " and " +
                           std::to_string(i + 1) +
                           "): give the columns distinct aliases");
    }
  }
  schema_.elements.front().num_children = static_cast<int32_t>(schema_.leaves.size());
  // schema_ is a member, so without the move it would be copied.
  return std::move(schema_);
}

ColumnSpec MakeColumnSpec(std::string name, PhysicalType type,
                          std::optional<ConvertedType> converted_type, Encoding encoding,
                          Repetition repetition) {
  ColumnSpec spec;
  spec.name = std::move(name);
  spec.type = type;
  spec.converted_type = converted_type;
  spec.encoding = encoding;
  spec.repetition = repetition;
  return spec;
}

Result<FileSchema> BuildFileSchema(std::string_view root_name,
                                   std::span<const ColumnSpec> columns) {
  SchemaElement root;
  root.repetition_type = Repetition::kRequired;
  root.name = CleanName(root_name);
  FileSchemaBuilder builder(std::move(root));
  for (const ColumnSpec& column : columns) {
    SchemaElement element = ElementOf(column);
    if (column.repetition == Repetition::kRepeated) {
      return Status::Error(
          "failed to create schema from tag map: " + Quote(element.name) +
          " is REPEATED; repeated columns are not supported");
    }
    LeafColumn leaf;
    leaf.type = column.type;
    leaf.encoding = column.encoding;
    leaf.source_name = column.name;
    const Result<bool> has_logical_type = ApplyTypedParts(column, &element, &leaf);
    if (!has_logical_type.ok()) return has_logical_type.status();
    // One such column is enough: the flag covers the whole file, and later columns do not reset
    // it.
    if (*has_logical_type) builder.WriteColumnOrders();
    builder.AddLeaf(std::move(element), std::move(leaf));
  }
  return std::move(builder).Finish();
}

}  // namespace rowhaul::parquet
