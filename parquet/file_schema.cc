/*
 * Builds a flat FileSchema, one root group followed by its leaf columns, from a JSON description
 * or from a list of column specs. Both ways produce ParsedTag values and feed them to
 * SchemaAssembler, so they share the same checks. The assembler expects AddRoot first, then
 * AddColumn for each column, and Finish last; the spec path calls ApplySpec right after each
 * AddColumn, because it edits the newest column. Failures come back as a Status, and the first one
 * ends the build.
 */
#include "parquet/file_schema.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"
#include "parquet/logical_type.h"
#include "parquet/schema_tag.h"

namespace rowhaul::parquet {
namespace {

using Json = nlohmann::ordered_json;

// Joins the root's and the column's internal names into a leaf's internal path.
constexpr char kPathSeparator = '\x01';
// Deeper descriptions cannot be flat schemas anyway; the limit keeps the
// decoding recursion small.
constexpr int kMaxJsonDepth = 64;

Status ElementError(const std::string& text) {
  return Status::Error("failed to create schema from tag map: " + text);
}

// Collects the elements and leaves of a flat schema: one root group, then
// its leaf columns.
class SchemaAssembler {
 public:
  // Must run before any AddColumn: the root has to be element 0, and its internal name becomes the
  // prefix of each leaf's internal path.
  Status AddRoot(const ParsedTag& tag, size_t num_children) {
    if (!tag.type.empty()) {
      return ElementError("the root " + Quote(tag.external_name) + " has type " +
                          tag.type + "; the root must be a group");
    }
    SchemaElement root;
    root.repetition_type = tag.repetition;
    root.name = tag.external_name;
    root.num_children = static_cast<int32_t>(num_children);
    schema_.elements.push_back(std::move(root));
    root_internal_name_ = tag.internal_name;
    return Status::Ok();
  }

  // Appends one element and one leaf together. All checks come before the two push_back calls, so
  // a refused column leaves the schema as it was.
  Status AddColumn(const ParsedTag& tag, size_t num_children, std::string source_name) {
    const std::string quoted_name = Quote(tag.external_name);
    if (tag.type.empty()) {
      return ElementError(quoted_name +
                          " is a group; groups below the root are not supported");
    }
    const std::optional<PhysicalType> type = PhysicalTypeFromName(tag.type);
    if (!type) return ElementError("type " + tag.type + ": not a valid Type string");
    if (num_children > 0) {
      return ElementError(quoted_name +
                          " has a type and fields; only groups have fields");
    }
    if (tag.repetition == Repetition::kRepeated) {
      return ElementError(quoted_name +
                          " is REPEATED; repeated columns are not supported");
    }
    SchemaElement element;
    element.type = *type;
    element.type_length = tag.length;
    element.repetition_type = tag.repetition;
    element.name = tag.external_name;
    element.converted_type = ConvertedTypeFromName(tag.converted_type);
    element.scale = tag.scale;
    element.precision = tag.precision;
    element.field_id = tag.field_id;
    if (!tag.logical_type.empty()) {
      const auto string_type = tag.logical_type.find("logicaltype");
      // The logical type must consist of exactly one entry, logicaltype=STRING; any further key is
      // refused too.
      if (tag.logical_type.size() != 1 || string_type == tag.logical_type.end() ||
          string_type->second != "STRING") {
        return ElementError("logical type of " + quoted_name +
                            " is not supported: only logicaltype=STRING is");
      }
      element.logical_type.kind = ColumnLogicalType::Kind::kString;
    } else if (element.converted_type == ConvertedType::kUtf8) {
      // A column marked UTF8 gets the string annotation even when its tag names no logical type.
      element.logical_type.kind = ColumnLogicalType::Kind::kString;
    }

    LeafColumn leaf;
    // Taken before the element is appended, so it is the index the element is about to get. With
    // the root at 0, the first leaf has 1.
    leaf.element_index = schema_.elements.size();
    leaf.path = {tag.external_name};
    leaf.internal_path = root_internal_name_ + kPathSeparator + tag.internal_name;
    leaf.type = *type;
    leaf.encoding = tag.encoding;
    leaf.omit_stats = tag.omit_stats;
    // Only one level can be absent in a flat schema, the column itself, so an optional column
    // needs a single definition level. Repeated columns were refused above.
    leaf.max_definition_level = tag.repetition == Repetition::kRequired ? 0 : 1;
    leaf.max_repetition_level = 0;
    leaf.source_name = std::move(source_name);
    schema_.elements.push_back(std::move(element));
    schema_.leaves.push_back(std::move(leaf));
    return Status::Ok();
  }

  // Gives the column just added what its spec says beyond a tag: logical
  // type, fixed length, value input and statistics order.
  Status ApplySpec(const ColumnSpec& spec) {
    // Both references are to the last entries, so this must follow a successful AddColumn for the
    // same spec.
    SchemaElement& element = schema_.elements.back();
    LeafColumn& leaf = schema_.leaves.back();
    const auto column_error = [&](const std::string& text) {
      return Status::Error("column " + Quote(element.name) + ": " + text);
    };
    const bool fixed = spec.type == PhysicalType::kFixedLenByteArray;
    // The length rule goes both ways: a fixed-length column needs at least 1, and any other type
    // must leave it at 0. An INT32 with length 4 is refused, although 4 is its true width.
    if (fixed ? spec.type_length < 1 : spec.type_length != 0) {
      return column_error(fixed ? "FIXED_LEN_BYTE_ARRAY needs a positive length"
                                : "only FIXED_LEN_BYTE_ARRAY takes a length");
    }
    if (const Status status = CheckLogicalType(spec.logical_type, spec.type,
                                               spec.type_length);
        !status.ok()) {
      return column_error(status.message());
    }
    if (spec.logical_type.kind != ColumnLogicalType::Kind::kNone) {
      const std::optional<ConvertedType> converted = ConvertedTypeFor(spec.logical_type);
      // A spec may leave the converted type out or repeat the one derived from the logical type.
      // If the logical type has no converted counterpart, whatever converted type the spec gives
      // counts as a contradiction.
      if (spec.converted_type && spec.converted_type != converted) {
        return column_error("converted type " +
                            std::string(ConvertedTypeName(*spec.converted_type)) +
                            " contradicts its logical type");
      }
      // This replaces what AddColumn set from the tag. A spec without a logical type skips the
      // block and keeps those values, including the string annotation gained from UTF8.
      element.converted_type = converted;
      element.logical_type = spec.logical_type;
      // A decimal's scale and precision are also stored in the element's own fields, beside the
      // logical type.
      if (spec.logical_type.kind == ColumnLogicalType::Kind::kDecimal) {
        element.scale = spec.logical_type.scale;
        element.precision = spec.logical_type.precision;
      }
      // The flag belongs to the whole schema, so one column with a logical type is enough to set
      // it.
      schema_.column_orders = true;
    }
    // For types other than FIXED_LEN_BYTE_ARRAY this stores 0, which makes the optional field
    // present rather than absent.
    element.type_length = spec.type_length;
    leaf.input = spec.input;
    leaf.type_length = spec.type_length;
    leaf.order = OrderFor(spec.logical_type, spec.type);
    return Status::Ok();
  }

  // Refuses two leaves that the file would name alike: readers could not
  // tell them apart.
  Result<FileSchema> Finish() && {
    // The keys are views into the leaves' own names, so the leaves must not change while the map
    // is in use.
    std::unordered_map<std::string_view, size_t> position_by_name;
    for (size_t i = 0; i < schema_.leaves.size(); ++i) {
      const std::string& name = schema_.leaves[i].path.back();
      // emplace keeps the earlier entry when the name is taken, so `it` gives the first of the two
      // columns. Positions are reported from 1: leaves 0 and 2 with the same name read as columns
      // 1 and 3.
      const auto [it, inserted] = position_by_name.emplace(name, i);
      if (!inserted) {
        return Status::Error("duplicate column name " + Quote(name) + " (columns " +
                             std::to_string(it->second + 1) + " and " +
                             std::to_string(i + 1) +
                             "): give the columns distinct aliases");
      }
    }
    // Hands the schema over without copying, which is why Finish can only be called on an
    // assembler that is being given up.
    return std::move(schema_);
  }

 private:
  FileSchema schema_;
  // Set by AddRoot and read by each AddColumn.
  std::string root_internal_name_;
};

// A description node after decoding: its tag and its children.
struct DescriptionNode {
  // Stays empty when the Tag member is missing or null.
  std::string tag;
  std::vector<DescriptionNode> fields;
};

// The member named `name` exactly, else the last one named so in another
// letter case; null when there is none.
const Json* FindMember(const Json& object, const std::string& name) {
  // An exact match wins wherever it stands. Without one, an object with "TAG" and then "tag"
  // yields the value of "tag" when asked for "Tag", since the loop keeps overwriting its find.
  if (const auto exact = object.find(name); exact != object.end()) return &*exact;
  const Json* found = nullptr;
  for (const auto& [key, value] : object.items()) {
    if (AsciiEqualsIgnoreCase(key, name)) found = &value;
  }
  return found;
}

Status UnmarshalError(const std::string& text) {
  return Status::Error("error in unmarshalling json schema string: " + text);
}

// A null node reads as a node without members.
Status Decode(const Json& json, int depth, DescriptionNode* node) {
  if (json.is_null()) return Status::Ok();
  if (!json.is_object()) {
    return UnmarshalError(std::string("a schema node must be an object, not ") +
                          json.type_name());
  }
  // The root has depth 0, so nodes up to 64 levels below it are decoded and an object at depth 65
  // is refused.
  if (depth > kMaxJsonDepth) {
    return UnmarshalError("schema nodes nested deeper than " +
                          std::to_string(kMaxJsonDepth) + " levels");
  }
  if (const Json* tag = FindMember(json, "Tag"); tag != nullptr && !tag->is_null()) {
    // The kind is checked first because get<std::string> throws on a value that is not a string.
    if (!tag->is_string()) {
      return UnmarshalError(std::string("member Tag must be a string, not ") +
                            tag->type_name());
    }
    node->tag = tag->get<std::string>();
  }
  if (const Json* fields = FindMember(json, "Fields");
      fields != nullptr && !fields->is_null()) {
    if (!fields->is_array()) {
      return UnmarshalError(std::string("member Fields must be an array, not ") +
                            fields->type_name());
    }
    // The vector gets its full size before the recursion, so the child addresses passed down stay
    // valid.
    node->fields.resize(fields->size());
    for (size_t i = 0; i < fields->size(); ++i) {
      ROWHAUL_RETURN_IF_ERROR(Decode((*fields)[i], depth + 1, &node->fields[i]));
    }
  }
  return Status::Ok();
}

// nlohmann messages start with an "[json.exception.parse_error.101] " tag.
std::string DecoderMessage(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    // Only a complete tag is cut off: "[json.exception.parse_error.101] parse error" becomes
    // "parse error", while text without "] " is kept whole.
    const size_t close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return std::string(text);
}

Result<FileSchema> ReadDescription(std::string_view json_text) {
  Json json;
  try {
    json = Json::parse(json_text);
  } catch (const Json::exception& error) {
    // Parse errors are caught here rather than by the caller so that they carry the same prefix as
    // Decode's errors.
    return UnmarshalError(DecoderMessage(error));
  }
  DescriptionNode root;
  ROWHAUL_RETURN_IF_ERROR(Decode(json, 0, &root));

  SchemaAssembler assembler;
  Result<ParsedTag> root_tag = ParseTag(root.tag);
  if (!root_tag.ok()) return root_tag.status();
  ROWHAUL_RETURN_IF_ERROR(assembler.AddRoot(*root_tag, root.fields.size()));
  // Only the root's direct children become columns. Deeper nodes are merely counted, which lets
  // AddColumn refuse a column that has fields.
  for (const DescriptionNode& field : root.fields) {
    Result<ParsedTag> tag = ParseTag(field.tag);
    if (!tag.ok()) return tag.status();
    // A description has no separate source name, so the external name serves as both.
    std::string source_name = tag->external_name;
    ROWHAUL_RETURN_IF_ERROR(
        assembler.AddColumn(*tag, field.fields.size(), std::move(source_name)));
  }
  return std::move(assembler).Finish();
}

}  // namespace

Result<FileSchema> ReadSchemaDescription(std::string_view json) {
  // Nothing thrown inside may leave the library.
  try {
    return ReadDescription(json);
  } catch (const std::exception& error) {
    // Exceptions that get this far keep their own text, without the prefix given to parse errors.
    return Status::Error(error.what());
  } catch (...) {
    return Status::Error("unknown error");
  }
}

// Sets only the parts passed in. Length, logical type and input keep the defaults of ColumnSpec,
// and callers needing others set them on the result.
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

// The order of the specs becomes the order of the leaves.
Result<FileSchema> BuildFileSchema(std::string_view root_name,
                                   std::span<const ColumnSpec> columns) {
  // The same tags a description would give, but names are taken whole.
  SchemaAssembler assembler;
  ParsedTag root;
  // The internal name is derived from the cleaned name, so cleaning has to come first.
  root.external_name = CleanName(root_name);
  root.internal_name = ConvertName(root.external_name);
  ROWHAUL_RETURN_IF_ERROR(assembler.AddRoot(root, columns.size()));
  for (const ColumnSpec& column : columns) {
    ParsedTag tag;
    tag.external_name = CleanName(column.name);
    tag.internal_name = ConvertName(tag.external_name);
    tag.type = PhysicalTypeName(column.type);
    // Left unset for a column without a converted type, so that AddColumn finds none to store.
    if (column.converted_type)
      tag.converted_type = ConvertedTypeName(*column.converted_type);
    tag.encoding = column.encoding;
    tag.repetition = column.repetition;
    // The leaf remembers the name as the caller wrote it, while the file gets the cleaned one: "
    // id\t" is stored as "id" but keeps " id\t" as its source name. Specs cannot nest, hence zero
    // children.
    ROWHAUL_RETURN_IF_ERROR(assembler.AddColumn(tag, 0, column.name));
    ROWHAUL_RETURN_IF_ERROR(assembler.ApplySpec(column));
  }
  // Duplicates are judged by cleaned names, so "id" and "id " collide here.
  return std::move(assembler).Finish();
}

}  // namespace rowhaul::parquet
