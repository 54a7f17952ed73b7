#include "parquet/writer.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/little_endian.h"
#include "base/quote.h"
#include "parquet/block_converter.h"
#include "parquet/caller_load.h"
#include "parquet/column_chunk.h"
#include "parquet/column_dictionary.h"
#include "parquet/metadata.h"
#include "parquet/page_builder.h"
#include "parquet/row_buffer.h"
#include "parquet/row_size_estimate.h"
#include "parquet/thread_pool.h"

namespace rowhaul::parquet {
namespace {

constexpr uint64_t kRowGroupSize = 134217728;
// A row group also closes once its column dictionaries hold this much, so
// many dictionary leaves together stay bounded however many values they see.
constexpr uint64_t kDictionaryRowGroupLimit = 64 << 20;
// The row buffer flushes once the bytes it really holds pass twice the flush
// threshold plus this margin, whatever the sampled estimate says: rows much
// longer than the sampled ones cannot pile up between two measurements.
constexpr uint64_t kRowBufferMargin = 8 << 20;
constexpr std::string_view kMagic = "PAR1";

// Hands each dictionary leaf to the blocks of a flush strictly in block
// order, so that the same rows always give the same dictionary. This is the
// writer's dictionary lock: a block holds a leaf's turn for its whole page
// making. A failed block cancels the rest of the flush.
class DictionaryTurns {
 public:
  void Reset(size_t num_leaves) {
    next_block_.assign(num_leaves, 0);
    cancelled_ = false;
  }
  // Waits until `block` may extend the dictionary of `leaf`; false when the
  // flush was cancelled.
  bool Acquire(size_t leaf, size_t block) {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return cancelled_ || next_block_[leaf] == block; });
    return !cancelled_;
  }
  void Release(size_t leaf) {
    {
      std::lock_guard lock(mutex_);
      ++next_block_[leaf];
    }
    turn_.notify_all();
  }
  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<size_t> next_block_;
  bool cancelled_ = false;
};

// Scratch and output of one block's task, reused from flush to flush.
struct BlockState {
  std::vector<ColumnValues> values;             // per leaf whose conversion can fail
  std::vector<ConversionScratch> scratch;       // the same
  ColumnValues paged_values;                    // the other leaf being paged
  ConversionScratch paged_scratch;
  std::vector<std::vector<Page>> pages;  // per leaf
  PageBuilder builder;
};

class WriterImpl : public Writer {
 public:
  WriterImpl(FileSchema schema, OutputFile* file, int parallelism,
             WriterSettings settings)
      : schema_(std::move(schema)),
        file_(file),
        parallelism_(static_cast<size_t>(std::max(parallelism, 1))),
        rows_(schema_.leaves),
        flush_threshold_(parallelism_ * kPageSizeLimit * schema_.leaves.size()),
        estimate_(schema_.leaves, flush_threshold_),
        // The calling thread runs a block of each flush itself.
        pool_(static_cast<int>(parallelism_) - 1),
        blocks_(parallelism_),
        page_buffer_(schema_.leaves.size()),
        dictionaries_(schema_.leaves.size()),
        dictionary_page_builder_(settings.compression),
        codec_(settings.compression.codec) {
    const size_t num_leaves = schema_.leaves.size();
    row_buffer_limit_ = 2 * flush_threshold_ + kRowBufferMargin;
    for (BlockState& block : blocks_) {
      block.builder = PageBuilder(settings.compression);
      block.values.resize(num_leaves);
      block.scratch.resize(num_leaves);
      block.pages.resize(num_leaves);
    }
    footer_.schema = schema_.elements;
    if (schema_.column_orders) footer_.num_column_orders = num_leaves;
  }

  Status Start() { return Append(kMagic); }

  Status Write(std::span<const Field> row) override {
    ROWHAUL_RETURN_IF_ERROR(failure_);
    const uint64_t buffered_rows = rows_.num_rows();
    Status appended = rows_.Append(row);
    if (!appended.ok()) return Fail(std::move(appended));
    estimate_.Count(row, buffered_rows);
    if (estimate_.reached_threshold() || rows_.held_bytes() >= row_buffer_limit_) {
      return Flush(false);
    }
    estimate_.ScheduleSample(buffered_rows);
    return Status::Ok();
  }

  uint64_t BufferedBytes() const override {
    return estimate_.buffered_bytes() + page_bytes_;
  }

  Status Stop() override {
    ROWHAUL_RETURN_IF_ERROR(failure_);
    ROWHAUL_RETURN_IF_ERROR(Flush(true));
    std::string bytes;
    for (size_t i = 0; i < column_indexes_.size(); ++i) {
      if (!column_indexes_[i]) continue;
      bytes.clear();
      SerializeColumnIndex(*column_indexes_[i], &bytes);
      ROWHAUL_RETURN_IF_ERROR(CheckIndexSize(i, "column index", bytes));
      ColumnChunk& chunk = ChunkAt(i);
      chunk.column_index_offset = file_offset_;
      chunk.column_index_length = static_cast<int32_t>(bytes.size());
      ROWHAUL_RETURN_IF_ERROR(Append(bytes));
    }
    for (size_t i = 0; i < offset_indexes_.size(); ++i) {
      bytes.clear();
      SerializeOffsetIndex(offset_indexes_[i], &bytes);
      ROWHAUL_RETURN_IF_ERROR(CheckIndexSize(i, "offset index", bytes));
      ColumnChunk& chunk = ChunkAt(i);
      chunk.offset_index_offset = file_offset_;
      chunk.offset_index_length = static_cast<int32_t>(bytes.size());
      ROWHAUL_RETURN_IF_ERROR(Append(bytes));
    }
    bytes.clear();
    SerializeFileMetaData(footer_, &bytes);
    if (bytes.size() > UINT32_MAX) {
      return Fail(Status::Error("the footer of " + std::to_string(bytes.size()) +
                                " bytes is more than a Parquet file can hold (" +
                                std::to_string(UINT32_MAX) + " bytes)"));
    }
    char length[4];
    StoreLittleEndian(static_cast<uint32_t>(bytes.size()), length);
    ROWHAUL_RETURN_IF_ERROR(Append(bytes));
    ROWHAUL_RETURN_IF_ERROR(Append(std::string_view(length, sizeof length)));
    ROWHAUL_RETURN_IF_ERROR(Append(kMagic));
    failure_ = Status::Error("the writer has already been stopped");
    return Status::Ok();
  }

 private:
  const std::string& ExternalName(size_t leaf) const {
    return schema_.elements[schema_.leaves[leaf].element_index].name;
  }

  ColumnChunk& ChunkAt(size_t index_in_file) {
    const size_t num_leaves = schema_.leaves.size();
    return footer_.row_groups[index_in_file / num_leaves]
        .columns[index_in_file % num_leaves];
  }

  // Index lengths are int32 in the footer.
  Status CheckIndexSize(size_t index_in_file, const char* what,
                        const std::string& bytes) {
    if (bytes.size() <= INT32_MAX) return Status::Ok();
    return Fail(ColumnError(index_in_file % schema_.leaves.size(),
                            Status::Error("the " + std::string(what) + " of " +
                                          std::to_string(bytes.size()) +
                                          " bytes is more than Parquet allows")));
  }

  Status ColumnError(size_t leaf, const Status& status) const {
    return Status::Error("column " + Quote(ExternalName(leaf)) + ": " +
                         status.message());
  }

  Status Fail(Status status) {
    failure_ = status;
    return status;
  }

  Status Append(std::string_view data) {
    Status status = file_->Append(data);
    if (!status.ok()) return Fail(std::move(status));
    file_offset_ += static_cast<int64_t>(data.size());
    return Status::Ok();
  }

  uint64_t DictionaryBytes() const {
    uint64_t bytes = 0;
    for (const auto& dictionary : dictionaries_) {
      if (dictionary) bytes += dictionary->held_bytes();
    }
    return bytes;
  }

  Status RunBlock(size_t block_number, size_t begin, size_t end);
  Status Flush(bool final);
  Status WriteRowGroup();

  FileSchema schema_;
  OutputFile* file_;
  size_t parallelism_;
  RowBuffer rows_;
  uint64_t flush_threshold_ = 0;
  BufferEstimate estimate_;
  ThreadPool pool_;
  CallerLoad caller_load_;
  std::vector<BlockState> blocks_;
  DictionaryTurns turns_;

  uint64_t row_buffer_limit_ = 0;

  std::vector<std::vector<Page>> page_buffer_;  // per leaf
  uint64_t page_bytes_ = 0;                     // P
  int64_t row_group_rows_ = 0;
  std::vector<std::optional<ColumnDictionary>> dictionaries_;  // per leaf
  PageBuilder dictionary_page_builder_;
  CompressionCodec codec_;

  int64_t file_offset_ = 0;
  FileMetaData footer_;
  // Per chunk, in file order; none for a chunk that has a page whose values
  // are all NaN, since a column index cannot leave out that page's min/max.
  std::vector<std::optional<ColumnIndex>> column_indexes_;
  std::vector<OffsetIndex> offset_indexes_;
  Status failure_;
};

Status WriterImpl::RunBlock(size_t block_number, size_t begin, size_t end) {
  BlockState& block = blocks_[block_number];
  const std::vector<LeafColumn>& leaves = schema_.leaves;
  // Every leaf that can fail is converted before any page is made, so a
  // failing block reports its earliest bad row even when another block
  // cancels the flush. Text never fails: each text leaf is converted just
  // before its pages, into one scratch, which keeps a wide block's entries
  // from costing a string view per cell.
  Status error;
  size_t limit = end;
  for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
    if (!ConversionCanFail(leaves[leaf])) continue;
    size_t failed_row = 0;
    Status status = ConvertColumn(rows_, leaf, leaves[leaf], begin, limit,
                                  &block.scratch[leaf], &block.values[leaf], &failed_row);
    if (!status.ok()) {
      error = std::move(status);
      limit = failed_row;
    }
  }
  if (!error.ok()) {
    turns_.Cancel();
    return error;
  }
  const auto values_of = [&](size_t leaf) -> const ColumnValues& {
    if (ConversionCanFail(leaves[leaf])) return block.values[leaf];
    size_t unused_row = 0;
    const Status converted = ConvertColumn(rows_, leaf, leaves[leaf], begin, end,
                                           &block.paged_scratch, &block.paged_values,
                                           &unused_row);
    assert(converted.ok());
    (void)converted;
    return block.paged_values;
  };
  for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
    block.pages[leaf].clear();
    if (!leaves[leaf].is_dictionary()) {
      const Status status = block.builder.MakePlainPages(
          leaves[leaf], values_of(leaf), &block.pages[leaf]);
      if (!status.ok()) {
        turns_.Cancel();
        return ColumnError(leaf, status);
      }
    }
  }
  for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
    if (!leaves[leaf].is_dictionary()) continue;
    if (!turns_.Acquire(leaf, block_number)) return Status::Ok();
    std::optional<ColumnDictionary>& dictionary = dictionaries_[leaf];
    if (!dictionary) dictionary.emplace();
    const Status status = block.builder.MakeDictionaryPages(
        leaves[leaf], values_of(leaf), &*dictionary, &block.pages[leaf]);
    if (!status.ok()) {
      turns_.Cancel();
      return ColumnError(leaf, status);
    }
    turns_.Release(leaf);
  }
  return Status::Ok();
}

Status WriterImpl::Flush(bool final) {
  const size_t k = rows_.num_rows();
  if (k > 0 && !schema_.leaves.empty()) {
    const size_t block_rows = (k + parallelism_ - 1) / parallelism_;
    turns_.Reset(schema_.leaves.size());
    std::vector<std::function<Status()>> tasks;
    for (size_t i = 0; i < parallelism_; ++i) {
      const size_t begin = std::min(i * block_rows, k);
      const size_t end = std::min(begin + block_rows, k);
      if (begin == end) break;
      tasks.push_back([this, i, begin, end] {
        try {
          return RunBlock(i, begin, end);
        } catch (...) {
          turns_.Cancel();  // later blocks may be waiting for this one's turn
          throw;
        }
      });
    }
    const size_t num_blocks = tasks.size();
    const bool on_caller = caller_load_.HasTimeToConvert();
    std::vector<Status> results =
        on_caller ? ThreadPool::RunAllHere(tasks) : pool_.RunAll(std::move(tasks));
    caller_load_.ConversionDone(on_caller);
    for (const Status& status : results) {
      if (!status.ok()) return Fail(status);
    }
    for (size_t i = 0; i < num_blocks; ++i) {
      for (size_t leaf = 0; leaf < schema_.leaves.size(); ++leaf) {
        for (Page& page : blocks_[i].pages[leaf]) {
          page_bytes_ += page.bytes.size();
          page_buffer_[leaf].push_back(std::move(page));
        }
        blocks_[i].pages[leaf].clear();
      }
    }
  }
  row_group_rows_ += static_cast<int64_t>(k);
  const bool has_pages = page_bytes_ > 0;
  const bool close_row_group =
      has_pages && (final || estimate_.buffered_bytes() + page_bytes_ >= kRowGroupSize ||
                    DictionaryBytes() >= kDictionaryRowGroupLimit);
  // The converted rows are no longer needed. Writing a row group is when
  // the page buffer is largest, so the row and value scratch is given back
  // first instead of being kept for the next flush.
  rows_.Clear(close_row_group ? 0 : row_buffer_limit_);
  if (close_row_group) {
    for (BlockState& block : blocks_) {
      for (ConversionScratch& scratch : block.scratch) scratch = ConversionScratch();
      block.paged_scratch = ConversionScratch();
    }
    ROWHAUL_RETURN_IF_ERROR(WriteRowGroup());
  }
  footer_.num_rows += static_cast<int64_t>(k);
  estimate_.Flushed();
  return Status::Ok();
}

Status WriterImpl::WriteRowGroup() {
  const size_t num_leaves = schema_.leaves.size();
  RowGroup& group = footer_.row_groups.emplace_back();
  group.num_rows = row_group_rows_;
  row_group_rows_ = 0;
  for (size_t leaf = 0; leaf < num_leaves; ++leaf) {
    const LeafColumn& column = schema_.leaves[leaf];
    std::vector<Page>& pages = page_buffer_[leaf];
    if (column.is_dictionary()) {
      if (!dictionaries_[leaf]) dictionaries_[leaf].emplace();
      Result<Page> dictionary_page = dictionary_page_builder_.MakeDictionaryPage(
          column, *dictionaries_[leaf]);
      if (!dictionary_page.ok()) {
        return Fail(ColumnError(leaf, dictionary_page.status()));
      }
      pages.insert(pages.begin(), std::move(dictionary_page).value());
      dictionaries_[leaf].reset();
    }
    ColumnChunk& chunk = group.columns.emplace_back();
    chunk.meta_data = MakeColumnMetaData(column, pages);
    chunk.meta_data.codec = codec_;
    group.total_byte_size += chunk.meta_data.total_uncompressed_size;
  }
  for (size_t leaf = 0; leaf < num_leaves; ++leaf) {
    ColumnChunk& chunk = group.columns[leaf];
    std::optional<ColumnIndex>& column_index =
        column_indexes_.emplace_back(ColumnIndex());
    OffsetIndex& offset_index = offset_indexes_.emplace_back();
    chunk.file_offset = file_offset_;
    int64_t first_row = 0;
    bool first_data_page = true;
    for (Page& page : page_buffer_[leaf]) {
      if (page.type == PageType::kDictionaryPage) {
        chunk.meta_data.dictionary_page_offset = file_offset_;
      } else {
        if (first_data_page) chunk.meta_data.data_page_offset = file_offset_;
        first_data_page = false;
        if (page.has_values && !page.has_min_max) column_index.reset();
        if (column_index) {
          column_index->null_pages.push_back(!page.has_values);
          column_index->min_values.push_back(std::move(page.min));
          column_index->max_values.push_back(std::move(page.max));
        }
        offset_index.page_locations.push_back(
            {file_offset_, static_cast<int32_t>(page.bytes.size()), first_row});
        first_row += page.num_values;
      }
      ROWHAUL_RETURN_IF_ERROR(Append(page.bytes));
      std::string().swap(page.bytes);
    }
    page_buffer_[leaf].clear();
  }
  page_bytes_ = 0;
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<Writer>> Writer::Create(FileSchema schema,
                                               OutputFile* file,
                                               int parallelism,
                                               WriterSettings settings) {
  for (const LeafColumn& leaf : schema.leaves) {
    if (!IsSupportedType(leaf.type, leaf.input)) {
      return Status::Error(
          "column " +
          Quote(schema.elements[leaf.element_index].name) +
          " has a physical type this writer cannot encode");
    }
  }
  auto writer = std::make_unique<WriterImpl>(std::move(schema), file,
                                             parallelism, settings);
  ROWHAUL_RETURN_IF_ERROR(writer->Start());
  return std::unique_ptr<Writer>(std::move(writer));
}

}  // namespace rowhaul::parquet
