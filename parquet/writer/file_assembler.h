// Lays out a file around its pages: the magic, each row group's column
// chunks, then the page indexes, the footer, its length and the closing
// magic. It appends every byte of the file and keeps the offsets and
// metadata that the footer and the indexes need.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/held_column_indexes.h"
#include "parquet/file/metadata.h"
#include "parquet/file/output_file.h"
#include "parquet/pages/page_builder.h"
#include "parquet/writer/layout.h"

namespace rowhaul::parquet {

class FileAssembler {
 public:
  // `schema` and `file` must outlive the assembler.
  // `layout` says what each chunk's metadata lists.
  FileAssembler(const FileSchema& schema, OutputFile* file, CompressionCodec codec,
                const LayoutPolicy& layout);

  Status WriteMagic() { return Append(kMagic); }

  // Writes a row group of `num_rows` rows from each leaf's pages, in leaf
  // order, a dictionary page first where the leaf has one, and empties each
  // leaf's list.
  Status WriteRowGroup(int64_t num_rows, std::span<std::vector<Page>> pages_per_leaf);
  // Counts rows of the file in the footer.
  void AddRows(int64_t num_rows) { footer_.num_rows += num_rows; }

  // Writes the page indexes, the footer and the closing magic.
  Status Finish();

 private:
  static constexpr std::string_view kMagic = "PAR1";

  // Queues one chunk's pages for writing and notes where each data page
  // lies and what bounds it has, for the page indexes.
  void QueueChunkPages(const std::vector<Page>& pages, ColumnChunk* chunk,
                       std::optional<ColumnIndex>* column_index,
                       OffsetIndex* offset_index);
  Status WritePageIndexes();
  Status WriteFooter();
  // The chunk of the `index_in_file`th leaf chunk, counted over row groups.
  ColumnChunk& ChunkAt(size_t index_in_file);
  Status CheckIndexSize(size_t index_in_file, const char* what, uint64_t length);
  Status Append(std::string_view data);

  const FileSchema& schema_;
  OutputFile* file_;
  std::vector<std::string_view> page_pieces_;  // the row group's, in file order
  CompressionCodec codec_;
  const LayoutPolicy& layout_;
  int64_t file_offset_ = 0;
  FileMetaData footer_;
  // Per chunk, in file order; none for a chunk that has a page whose values
  // are all NaN, since a column index cannot leave out that page's min/max.
  HeldColumnIndexes column_indexes_;
  std::vector<OffsetIndex> offset_indexes_;
};

}  // namespace rowhaul::parquet
