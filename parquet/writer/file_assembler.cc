/*
 * Appends the file from front to back and fills in the footer as it goes. WriteRowGroup records a
 * group's metadata, queues its pages and writes them at once; Finish writes the column indexes,
 * then the offset indexes, and last the footer, which by then holds their positions. All offsets
 * come from file_offset_, which starts at zero, so the magic must be appended before the first row
 * group.
 */
#include "parquet/writer/file_assembler.h"

#include <climits>

#include "base/little_endian.h"
#include "base/quote.h"
#include "parquet/pages/column_chunk.h"

namespace rowhaul::parquet {

FileAssembler::FileAssembler(const FileSchema& schema, OutputFile* file,
                             CompressionCodec codec, const LayoutPolicy& layout)
    : schema_(schema), file_(file), codec_(codec), layout_(layout) {
  footer_.schema = schema.elements;
  if (schema.column_orders) footer_.num_column_orders = schema.leaves.size();
}

Status FileAssembler::WriteRowGroup(int64_t num_rows,
                                    std::span<std::vector<Page>> pages_per_leaf) {
  RowGroup& group = footer_.row_groups.emplace_back();
  group.num_rows = num_rows;
  for (size_t leaf = 0; leaf < pages_per_leaf.size(); ++leaf) {
    ColumnChunk& chunk = group.columns.emplace_back();
    chunk.meta_data = MakeColumnMetaData(
        schema_.leaves[leaf], pages_per_leaf[leaf],
        layout_.ChunkEncodings(schema_.leaves[leaf], pages_per_leaf[leaf]),
        layout_.DeprecatedBounds(schema_.leaves[leaf]));
    chunk.meta_data.codec = codec_;
    group.total_byte_size += chunk.meta_data.total_uncompressed_size;
  }
  for (size_t leaf = 0; leaf < pages_per_leaf.size(); ++leaf) {
    // Starts as an empty index, not as none: QueueChunkPages fills it or resets it. Add runs for a
    // chunk without an index too, so that entry i here and in offset_indexes_ means the same
    // chunk.
    std::optional<ColumnIndex> column_index = ColumnIndex();
    OffsetIndex& offset_index = offset_indexes_.emplace_back();
    QueueChunkPages(pages_per_leaf[leaf], &group.columns[leaf], &column_index,
                    &offset_index);
    column_indexes_.Add(column_index);
  }
  // The pages go out in one gathered write, and only then are let go.
  const Status written = file_->AppendAll(page_pieces_);
  page_pieces_.clear();
  for (std::vector<Page>& pages : pages_per_leaf) pages.clear();
  return written;
}

// Offsets are worked out before the pages are written. With file_offset_ at 4, a dictionary page
// of 100 bytes and data pages of 50 and 60 bytes, 10 values each, the dictionary lies at 4, the
// first data page at 104, the page locations are {104, 50, 0} and {154, 60, 10}, and file_offset_
// ends at 214.
void FileAssembler::QueueChunkPages(const std::vector<Page>& pages, ColumnChunk* chunk,
                                    std::optional<ColumnIndex>* column_index,
                                    OffsetIndex* offset_index) {
  chunk->file_offset = file_offset_;
  int64_t first_row = 0;
  for (const Page& page : pages) {
    if (page.type == PageType::kDictionaryPage) {
      chunk->meta_data.dictionary_page_offset = file_offset_;
    } else {
      if (offset_index->page_locations.empty()) {
        chunk->meta_data.data_page_offset = file_offset_;
      }
      // One page with values but no bounds drops the index for the whole chunk, and later pages
      // then skip the lists too. A page without values stays in, marked in null_pages.
      if (page.has_values && !page.has_min_max) column_index->reset();
      if (*column_index) {
        (*column_index)->null_pages.push_back(!page.has_values);
        (*column_index)->min_values.push_back(page.min);
        (*column_index)->max_values.push_back(page.max);
      }
      offset_index->page_locations.push_back(
          {file_offset_, static_cast<int32_t>(page.bytes.size()), first_row});
      first_row += page.num_values;
    }
    // Only a view is queued, so the page must keep its bytes until AppendAll has run. That call
    // bypasses Append, hence the offset is advanced here.
    page_pieces_.push_back(page.bytes);
    file_offset_ += static_cast<int64_t>(page.bytes.size());
  }
}

Status FileAssembler::Finish() {
  ROWHAUL_RETURN_IF_ERROR(WritePageIndexes());
  return WriteFooter();
}

Status FileAssembler::WritePageIndexes() {
  for (size_t i = 0; i < column_indexes_.size(); ++i) {
    if (!column_indexes_.has_index(i)) continue;
    const uint64_t length = column_indexes_.serialized_length(i);
    ROWHAUL_RETURN_IF_ERROR(CheckIndexSize(i, "column index", length));
    ColumnChunk& chunk = ChunkAt(i);
    // The offset is taken before Write, whose pieces move file_offset_ on through Append.
    chunk.column_index_offset = file_offset_;
    chunk.column_index_length = static_cast<int32_t>(length);
    ROWHAUL_RETURN_IF_ERROR(column_indexes_.Write(
        i, [this](std::string_view piece) { return Append(piece); }));
  }
  std::string bytes;
  for (size_t i = 0; i < offset_indexes_.size(); ++i) {
    bytes.clear();
    SerializeOffsetIndex(offset_indexes_[i], &bytes);
    ROWHAUL_RETURN_IF_ERROR(CheckIndexSize(i, "offset index", bytes.size()));
    ColumnChunk& chunk = ChunkAt(i);
    chunk.offset_index_offset = file_offset_;
    chunk.offset_index_length = static_cast<int32_t>(bytes.size());
    ROWHAUL_RETURN_IF_ERROR(Append(bytes));
  }
  return Status::Ok();
}

// The footer, then its length in 4 little-endian bytes, then the magic.
Status FileAssembler::WriteFooter() {
  std::string bytes;
  SerializeFileMetaData(footer_, &bytes);
  if (bytes.size() > UINT32_MAX) {
    return Status::Error("the footer of " + std::to_string(bytes.size()) +
                         " bytes is more than a Parquet file can hold (" +
                         std::to_string(UINT32_MAX) + " bytes)");
  }
  // The length counts the serialized metadata alone, not these 4 bytes or the magic.
  char length[4];
  StoreLittleEndian(static_cast<uint32_t>(bytes.size()), length);
  ROWHAUL_RETURN_IF_ERROR(Append(bytes));
  ROWHAUL_RETURN_IF_ERROR(Append(std::string_view(length, sizeof length)));
  return Append(kMagic);
}

// Chunks are numbered row group by row group: with 3 leaves, index 7 is column 1 of row group 2.
// This needs a chunk for each leaf in every row group.
ColumnChunk& FileAssembler::ChunkAt(size_t index_in_file) {
  const size_t num_leaves = schema_.leaves.size();
  return footer_.row_groups[index_in_file / num_leaves]
      .columns[index_in_file % num_leaves];
}

// Index lengths are int32 in the footer.
Status FileAssembler::CheckIndexSize(size_t index_in_file, const char* what,
                                     uint64_t length) {
  if (length <= INT32_MAX) return Status::Ok();
  const LeafColumn& leaf = schema_.leaves[index_in_file % schema_.leaves.size()];
  return Status::Error("column " + Quote(schema_.elements[leaf.element_index].name) +
                       ": the " + std::string(what) + " of " + std::to_string(length) +
                       " bytes is more than Parquet allows");
}

Status FileAssembler::Append(std::string_view data) {
  ROWHAUL_RETURN_IF_ERROR(file_->Append(data));
  file_offset_ += static_cast<int64_t>(data.size());
  return Status::Ok();
}

}  // namespace rowhaul::parquet
