/*
 * Writes page headers, the footer and the two page indexes as Thrift compact structs. Each
 * Serialize function opens a writer on the caller's string, and the larger ones pass it down
 * through Write helpers that nest as the structures do. A BeginStruct needs its EndStruct, and a
 * FieldStruct must be followed at once by the struct it announces. The numbers are the field ids
 * of the Parquet format; they rise within a struct, which lets the compact encoding store the
 * small steps between them.
 */
#include "parquet/file/metadata.h"

#include "parquet/file/thrift_compact.h"

namespace rowhaul::parquet {
namespace {

// The enumerators' numeric values go into the file as they are, so renumbering one changes what
// readers see.
int32_t Enum(auto value) { return static_cast<int32_t>(value); }

// A bound that is absent takes its exactness flag with it. With a shortened max, no min and
// legacy_min_max off, the fields written are 5 and 7, plus 3 if the null count is known.
void WriteStatistics(const Statistics& stats, ThriftCompactWriter* w) {
  w->BeginStruct();
  if (stats.max && stats.legacy_min_max) w->FieldBinary(1, *stats.max);
  if (stats.min && stats.legacy_min_max) w->FieldBinary(2, *stats.min);
  if (stats.null_count) w->FieldI64(3, *stats.null_count);
  if (stats.max) w->FieldBinary(5, *stats.max);
  if (stats.min) w->FieldBinary(6, *stats.min);
  if (stats.max && !stats.max_exact) w->FieldBool(7, false);
  if (stats.min && !stats.min_exact) w->FieldBool(8, false);
  w->EndStruct();
}

// An empty struct as the member `id` of a union.
void EmptyMember(int16_t id, ThriftCompactWriter* w) {
  // The member's id carries the whole choice; the struct itself adds nothing but its end marker.
  w->FieldStruct(id);
  w->BeginStruct();
  w->EndStruct();
}

// The LogicalType union with its one member set.
void WriteLogicalType(const ColumnLogicalType& type, ThriftCompactWriter* w) {
  using Kind = ColumnLogicalType::Kind;
  w->BeginStruct();
  switch (type.kind) {
    // Would leave a union with no member set; WriteSchemaElement does not call this for kNone.
    case Kind::kNone:
      break;
    case Kind::kString:
      EmptyMember(1, w);
      break;
    case Kind::kDecimal:
      w->FieldStruct(5);
      w->BeginStruct();
      // Scale goes first, the reverse of the usual spelling: DECIMAL(10,2) writes 2, then 10.
      w->FieldI32(1, type.scale);
      w->FieldI32(2, type.precision);
      w->EndStruct();
      break;
    case Kind::kDate:
      EmptyMember(6, w);
      break;
    case Kind::kTimestamp:
      w->FieldStruct(8);
      w->BeginStruct();
      w->FieldBool(1, type.adjusted_to_utc);
      w->FieldStruct(2);
      w->BeginStruct();  // the TimeUnit union
      // The unit is fixed, in step with the kTimestampMicros that ConvertedTypeFor gives for
      // timestamps.
      EmptyMember(2, w);  // MICROS
      w->EndStruct();
      w->EndStruct();
      break;
    case Kind::kInteger:
      w->FieldStruct(10);
      w->BeginStruct();
      // The widths CheckLogicalType lets through end at 64, which fits an int8_t.
      w->FieldI8(1, static_cast<int8_t>(type.bit_width));
      w->FieldBool(2, type.is_signed);
      w->EndStruct();
      break;
    case Kind::kJson:
      EmptyMember(12, w);
      break;
  }
  w->EndStruct();
}

// Presence decides, not value: the zero length, scale, precision and field id that ElementOf sets
// are written, while the root, which has no physical type set, leaves field 1 out.
void WriteSchemaElement(const SchemaElement& e, ThriftCompactWriter* w) {
  w->BeginStruct();
  if (e.type) w->FieldI32(1, Enum(*e.type));
  if (e.type_length) w->FieldI32(2, *e.type_length);
  if (e.repetition_type) w->FieldI32(3, Enum(*e.repetition_type));
  w->FieldBinary(4, e.name);
  if (e.num_children) w->FieldI32(5, *e.num_children);
  if (e.converted_type) w->FieldI32(6, Enum(*e.converted_type));
  if (e.scale) w->FieldI32(7, *e.scale);
  if (e.precision) w->FieldI32(8, *e.precision);
  if (e.field_id) w->FieldI32(9, *e.field_id);
  if (e.logical_type.kind != ColumnLogicalType::Kind::kNone) {
    w->FieldStruct(10);
    WriteLogicalType(e.logical_type, w);
  }
  w->EndStruct();
}

void WriteColumnMetaData(const ColumnMetaData& m, ThriftCompactWriter* w) {
  w->BeginStruct();
  w->FieldI32(1, Enum(m.type));
  // A list states its length before its elements, so the loop must write exactly that many;
  // otherwise a reader would take the following bytes for the wrong fields.
  w->FieldList(2, ThriftType::kI32, m.encodings.size());
  for (Encoding e : m.encodings) w->ElementI32(Enum(e));
  w->FieldList(3, ThriftType::kBinary, m.path_in_schema.size());
  for (const std::string& part : m.path_in_schema) w->ElementBinary(part);
  w->FieldI32(4, Enum(m.codec));
  w->FieldI64(5, m.num_values);
  w->FieldI64(6, m.total_uncompressed_size);
  w->FieldI64(7, m.total_compressed_size);
  w->FieldI64(9, m.data_page_offset);
  // Left out for a chunk without a dictionary page; a 0 here would read as a real offset.
  if (m.dictionary_page_offset) w->FieldI64(11, *m.dictionary_page_offset);
  w->FieldStruct(12);
  WriteStatistics(m.statistics, w);
  w->EndStruct();
}

void WriteColumnChunk(const ColumnChunk& c, ThriftCompactWriter* w) {
  w->BeginStruct();
  w->FieldI64(2, c.file_offset);
  w->FieldStruct(3);
  WriteColumnMetaData(c.meta_data, w);
  w->FieldI64(4, c.offset_index_offset);
  w->FieldI32(5, c.offset_index_length);
  // Offset and length go together, so a chunk without a column index shows neither. The offset
  // index above has no such condition.
  if (c.column_index_offset) {
    w->FieldI64(6, *c.column_index_offset);
    w->FieldI32(7, c.column_index_length);
  }
  w->EndStruct();
}

void WriteRowGroup(const RowGroup& g, ThriftCompactWriter* w) {
  w->BeginStruct();
  w->FieldList(1, ThriftType::kStruct, g.columns.size());
  for (const ColumnChunk& c : g.columns) WriteColumnChunk(c, w);
  w->FieldI64(2, g.total_byte_size);
  w->FieldI64(3, g.num_rows);
  w->EndStruct();
}

}  // namespace

void SerializePageHeader(const PageHeader& h, std::string* out) {
  ThriftCompactWriter w(out);
  w.BeginStruct();
  w.FieldI32(1, Enum(h.type));
  w.FieldI32(2, h.uncompressed_page_size);
  w.FieldI32(3, h.compressed_page_size);
  // The page type selects one of two headers, field 5 or field 7. Any type other than kDataPage
  // takes the dictionary branch.
  if (h.type == PageType::kDataPage) {
    const DataPageHeader& d = h.data_page_header;
    w.FieldStruct(5);
    w.BeginStruct();
    w.FieldI32(1, d.num_values);
    w.FieldI32(2, Enum(d.encoding));
    // Fields 3 and 4 name the encodings of the definition and repetition levels. Both are stated
    // even for a REQUIRED column, whose maximum level is 0.
    w.FieldI32(3, Enum(Encoding::kRle));
    w.FieldI32(4, Enum(Encoding::kRle));
    w.FieldStruct(5);
    WriteStatistics(d.statistics, &w);
    w.EndStruct();
  } else {
    w.FieldStruct(7);
    w.BeginStruct();
    w.FieldI32(1, h.dictionary_page_header.num_values);
    // Describes the dictionary's own entries; the encoding of the data pages that refer to them
    // stands in their own headers.
    w.FieldI32(2, Enum(Encoding::kPlain));
    w.EndStruct();
  }
  w.EndStruct();
}

void SerializeFileMetaData(const FileMetaData& f, std::string* out) {
  ThriftCompactWriter w(out);
  w.BeginStruct();
  w.FieldI32(1, 1);  // format version
  w.FieldList(2, ThriftType::kStruct, f.schema.size());
  for (const SchemaElement& e : f.schema) WriteSchemaElement(e, &w);
  w.FieldI64(3, f.num_rows);
  w.FieldList(4, ThriftType::kStruct, f.row_groups.size());
  for (const RowGroup& g : f.row_groups) WriteRowGroup(g, &w);
  // Readers match the entries to the leaves by position, so the count must equal the number of
  // leaves. With 0 the field is absent, not an empty list.
  if (f.num_column_orders > 0) {
    w.FieldList(7, ThriftType::kStruct, f.num_column_orders);
    for (size_t i = 0; i < f.num_column_orders; ++i) {
      w.BeginStruct();  // the ColumnOrder union
      EmptyMember(1, &w);  // TYPE_ORDER
      w.EndStruct();
    }
  }
  w.EndStruct();
}

// HeldColumnIndexes::Add writes the same layout by hand, so a change here has to be made there
// too. Entry i of each of the three lists belongs to page i, so they need equal lengths. Minimums
// come before maximums, unlike in Statistics.
void SerializeColumnIndex(const ColumnIndex& index, std::string* out) {
  ThriftCompactWriter w(out);
  w.BeginStruct();
  w.FieldList(1, ThriftType::kBoolTrue, index.null_pages.size());
  for (bool null_page : index.null_pages) w.ElementBool(null_page);
  w.FieldList(2, ThriftType::kBinary, index.min_values.size());
  for (const std::string_view v : index.min_values) w.ElementBinary(v);
  w.FieldList(3, ThriftType::kBinary, index.max_values.size());
  for (const std::string_view v : index.max_values) w.ElementBinary(v);
  w.FieldI32(4, 0);  // boundary_order UNORDERED
  w.EndStruct();
}

void SerializeOffsetIndex(const OffsetIndex& index, std::string* out) {
  ThriftCompactWriter w(out);
  w.BeginStruct();
  w.FieldList(1, ThriftType::kStruct, index.page_locations.size());
  // The order of the entries is the order of the pages, and readers rely on it to pair them with
  // the column index.
  for (const PageLocation& loc : index.page_locations) {
    w.BeginStruct();
    w.FieldI64(1, loc.offset);
    w.FieldI32(2, loc.compressed_page_size);
    w.FieldI64(3, loc.first_row_index);
    w.EndStruct();
  }
  w.EndStruct();
}

}  // namespace rowhaul::parquet
