// The Parquet metadata structures this writer emits, holding only the fields
// it writes, and their Thrift compact serialisation (appended to `out`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parquet/file/schema_element.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

struct Statistics {
  std::optional<std::string> max;  // written as both max and max_value
  std::optional<std::string> min;  // written as both min and min_value
  std::optional<int64_t> null_count;
  // A shortened bound is flagged (is_max_value_exact / is_min_value_exact
  // false); exact ones leave the flags out.
  bool max_exact = true;
  bool min_exact = true;
  // Whether the deprecated max and min fields are written as well
  // (FillsDeprecatedBounds); without them only max_value and min_value.
  bool legacy_min_max = true;
};

struct DataPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::kPlain;
  Statistics statistics;
};

struct DictionaryPageHeader {
  int32_t num_values = 0;
};

struct PageHeader {
  PageType type = PageType::kDataPage;
  int32_t uncompressed_page_size = 0;
  int32_t compressed_page_size = 0;
  DataPageHeader data_page_header;              // for kDataPage
  DictionaryPageHeader dictionary_page_header;  // for kDictionaryPage
};

struct ColumnMetaData {
  PhysicalType type = PhysicalType::kByteArray;
  CompressionCodec codec = CompressionCodec::kSnappy;
  std::vector<Encoding> encodings;
  std::vector<std::string> path_in_schema;
  int64_t num_values = 0;
  int64_t total_uncompressed_size = 0;
  int64_t total_compressed_size = 0;
  int64_t data_page_offset = 0;
  std::optional<int64_t> dictionary_page_offset;
  Statistics statistics;
};

struct ColumnChunk {
  int64_t file_offset = 0;
  ColumnMetaData meta_data;
  int64_t offset_index_offset = 0;
  int32_t offset_index_length = 0;
  // Left out for a chunk that has no column index.
  std::optional<int64_t> column_index_offset;
  int32_t column_index_length = 0;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  int64_t total_byte_size = 0;
  int64_t num_rows = 0;
};

struct FileMetaData {
  std::vector<SchemaElement> schema;
  int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
  // column_orders: this many TypeDefinedOrder entries, one per leaf; none
  // written when 0.
  size_t num_column_orders = 0;
};

struct ColumnIndex {
  std::vector<bool> null_pages;
  // Views of the pages' bounds, which must outlive the index.
  std::vector<std::string_view> min_values;
  std::vector<std::string_view> max_values;
};

struct PageLocation {
  int64_t offset = 0;
  int32_t compressed_page_size = 0;
  int64_t first_row_index = 0;
};

struct OffsetIndex {
  std::vector<PageLocation> page_locations;
};

void SerializePageHeader(const PageHeader& header, std::string* out);
void SerializeFileMetaData(const FileMetaData& footer, std::string* out);
void SerializeColumnIndex(const ColumnIndex& index, std::string* out);
void SerializeOffsetIndex(const OffsetIndex& index, std::string* out);

}  // namespace rowhaul::parquet
