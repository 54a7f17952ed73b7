#include "parquet/writer/writer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "base/quote.h"
#include "parquet/encoding/block_converter.h"
#include "parquet/memory/row_buffer.h"
#include "parquet/pages/chunk_encoders.h"
#include "parquet/pages/page_builder.h"
#include "parquet/writer/block_pages.h"
#include "parquet/writer/dictionary_turns.h"
#include "parquet/writer/file_assembler.h"
#include "parquet/writer/flush_measure.h"
#include "parquet/writer/flush_plan.h"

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

// Rows are buffered until a flush converts them, in blocks, into pages.
// Where a flush and a page end, and how chunks are encoded, the layout
// decides (LayoutPolicy); the pages wait in the row group until it closes
// and is written. Where the layout converts in the background, a flush hands
// its rows to the pool and the next rows go into a second buffer; the flush
// is collected (its pages added, its row group closed when due) at the next
// flush, at the end, or when the row group's row limit needs to know. Every
// decision is made with the same values as if the flush had been converted
// at once, so the file's bytes do not depend on the timing.
class WriterImpl : public Writer {
 public:
  WriterImpl(FileSchema schema, OutputFile* file, WriterSettings settings)
      : schema_(std::move(schema)),
        layout_(LayoutPolicy::Of(settings.layout)),
        limits_(layout_.Limits(schema_.leaves.size())),
        rows_(schema_.leaves),
        converting_rows_(schema_.leaves),
        blocks_per_flush_(layout_.blocks_per_flush()),
        flush_threshold_(blocks_per_flush_ * limits_.block_bytes_per_leaf *
                         schema_.leaves.size()),
        measure_(layout_.MakeFlushMeasure(schema_.leaves, rows_, flush_threshold_)),
        row_buffer_limit_(2 * flush_threshold_ + kRowBufferMargin),
        runner_(layout_.conversion_threads(), settings.threads),
        page_chunks_(settings.page_chunks != nullptr ? settings.page_chunks
                                                     : &own_page_chunks_),
        pager_(schema_.leaves, settings.compression, blocks_per_flush_, page_chunks_,
               limits_),
        encoders_(layout_.MakeChunkEncoders(schema_.leaves, limits_)),
        row_group_pages_(schema_.leaves.size()),
        dictionary_page_builder_(settings.compression, kMaxPageBytes, page_chunks_),
        assembler_(schema_, file, settings.compression.codec, layout_) {
    encoders_->StartRowGroup();
  }

  // A conversion still running uses the members below; it must end first.
  ~WriterImpl() override {
    if (flush_pending_) runner_.Finish();
  }

  Status Start() { return Track(assembler_.WriteMagic()); }

  Status Write(std::span<const Field> row) override {
    if (!failure_.ok()) return failure_;
    const uint64_t buffered_rows = rows_.num_rows();
    if (Status appended = rows_.Append(row); !appended.ok()) {
      return Track(std::move(appended));
    }
    measure_->Count(row, buffered_rows);
    // The layout's measure decides a flush. The held bytes decide it only
    // for rows far longer than an estimate's sampled ones: while the fixed
    // layout's estimate fits the rows, the buffer holds less than twice the
    // threshold, since a value costs it at most 9 bytes beyond its text (an
    // end offset and a kind) and costs the estimate at least 5 (quotes,
    // colon, comma, quoted name).
    // A row group never passes its row limit, and only closes after a flush.
    if (measure_->reached_threshold() || rows_.held_bytes() >= row_buffer_limit_) {
      return Flush(/*final=*/false);
    }
    if (RowGroupRowsReached()) {
      // A pending flush may close the row group, which the row count must
      // see first.
      ROWHAUL_RETURN_IF_ERROR(CollectPendingFlush(/*final=*/false));
      if (RowGroupRowsReached()) return Flush(/*final=*/false);
    }
    measure_->RowKept(buffered_rows);
    return Status::Ok();
  }

  uint64_t BufferedBytes() const override {
    return measure_->expected_file_bytes() + (flush_pending_ ? pending_file_bytes_ : 0) +
           row_group_page_bytes_;
  }

  bool estimate_settled() const override { return measure_->expectation_settled(); }
  Status SettleEstimate() override {
    if (!failure_.ok()) return failure_;
    ROWHAUL_RETURN_IF_ERROR(Flush(/*final=*/false));
    return CollectPendingFlush(/*final=*/false);
  }

  Status Stop() override {
    if (!failure_.ok()) return failure_;
    ROWHAUL_RETURN_IF_ERROR(Flush(/*final=*/true));
    ROWHAUL_RETURN_IF_ERROR(Track(assembler_.Finish()));
    failure_ = Status::Error("the writer has already been stopped");
    return Status::Ok();
  }

 private:
  Status Flush(bool final);
  Status FlushInBackground(bool final);
  Status CollectPendingFlush(bool final);
  std::vector<std::function<Status()>> ConversionTasks(const RowBuffer& rows);
  Status AddConvertedPages(std::vector<Status> results);
  Status EndFlush(RowBuffer* flushed, uint64_t flushed_estimate, bool final);
  bool RowGroupRowsReached() const {
    return row_group_rows_ + static_cast<int64_t>(rows_.num_rows()) >=
           limits_.row_group_rows;
  }
  bool ShouldCloseRowGroup(bool final, uint64_t flushed_estimate) const;
  Status CloseRowGroup();
  Status AddDictionaryPages();

  // Returns `status`; an error stays with the writer, which returns it from
  // every later call.
  Status Track(Status status) {
    if (!status.ok()) failure_ = status;
    return status;
  }

  FileSchema schema_;
  const LayoutPolicy& layout_;
  PageLimits limits_;
  RowBuffer rows_;
  // The rows of the flush converting in the background, if one is; its
  // estimated bytes count as buffered until it is collected.
  RowBuffer converting_rows_;
  bool flush_pending_ = false;
  uint64_t pending_estimate_ = 0;
  // The pending flush's rows as measured, and as expected in the file.
  uint64_t pending_measured_ = 0;
  uint64_t pending_file_bytes_ = 0;
  size_t blocks_per_flush_;
  uint64_t flush_threshold_;
  std::unique_ptr<FlushMeasure> measure_;
  uint64_t row_buffer_limit_;
  FlushRunner runner_;
  PageChunkPool own_page_chunks_;
  PageChunkPool* page_chunks_;
  BlockPager pager_;
  DictionaryTurns turns_;
  std::unique_ptr<ChunkEncoders> encoders_;  // the row group's

  // The row group being filled: each leaf's finished pages and their bytes,
  // and its rows.
  std::vector<std::vector<Page>> row_group_pages_;
  uint64_t row_group_page_bytes_ = 0;
  int64_t row_group_rows_ = 0;
  PageBuilder dictionary_page_builder_;

  FileAssembler assembler_;
  Status failure_;
};

Status WriterImpl::Flush(bool final) {
  if (limits_.convert_in_background) return FlushInBackground(final);
  const size_t flushed_rows = rows_.num_rows();
  if (flushed_rows > 0 && !schema_.leaves.empty()) {
    const uint64_t pages_before = row_group_page_bytes_;
    ROWHAUL_RETURN_IF_ERROR(AddConvertedPages(runner_.Run(ConversionTasks(rows_))));
    measure_->Converted(measure_->buffered_bytes(), row_group_page_bytes_ - pages_before);
  }
  row_group_rows_ += static_cast<int64_t>(flushed_rows);
  ROWHAUL_RETURN_IF_ERROR(EndFlush(&rows_, measure_->buffered_bytes(), final));
  assembler_.AddRows(static_cast<int64_t>(flushed_rows));
  measure_->Flushed();
  return Status::Ok();
}

// The previous flush is collected before this one starts, so at most one
// converts at a time and the two buffers suffice.
Status WriterImpl::FlushInBackground(bool final) {
  ROWHAUL_RETURN_IF_ERROR(CollectPendingFlush(/*final=*/false));
  const size_t flushed_rows = rows_.num_rows();
  row_group_rows_ += static_cast<int64_t>(flushed_rows);
  assembler_.AddRows(static_cast<int64_t>(flushed_rows));
  if (flushed_rows == 0 || schema_.leaves.empty()) {
    ROWHAUL_RETURN_IF_ERROR(EndFlush(&rows_, measure_->buffered_bytes(), final));
    measure_->Flushed();
    return Status::Ok();
  }
  pending_measured_ = measure_->buffered_bytes();
  pending_file_bytes_ = measure_->expected_file_bytes();
  std::swap(rows_, converting_rows_);
  pending_estimate_ = measure_->buffered_bytes();
  runner_.Start(ConversionTasks(converting_rows_));
  flush_pending_ = true;
  measure_->Flushed();
  return final ? CollectPendingFlush(/*final=*/true) : Status::Ok();
}

Status WriterImpl::CollectPendingFlush(bool final) {
  if (!flush_pending_) return Status::Ok();
  flush_pending_ = false;
  const uint64_t pages_before = row_group_page_bytes_;
  ROWHAUL_RETURN_IF_ERROR(AddConvertedPages(runner_.Finish()));
  measure_->Converted(pending_measured_, row_group_page_bytes_ - pages_before);
  return EndFlush(&converting_rows_, pending_estimate_, final);
}

// The tasks that convert the buffered `rows` block by block.
std::vector<std::function<Status()>> WriterImpl::ConversionTasks(const RowBuffer& rows) {
  const std::vector<Block> blocks = PlanBlocks(rows.num_rows(), blocks_per_flush_);
  turns_.Reset(schema_.leaves.size());
  encoders_->StartFlush();
  std::vector<std::function<Status()>> tasks;
  for (size_t block_number = 0; block_number < blocks.size(); ++block_number) {
    tasks.push_back([this, &rows, block_number, block = blocks[block_number]] {
      return pager_.Run(block_number, block, rows, &turns_, encoders_.get());
    });
  }
  return tasks;
}

// Adds the pages of a finished conversion to the row group, in block order.
Status WriterImpl::AddConvertedPages(std::vector<Status> results) {
  for (Status& status : results) {
    ROWHAUL_RETURN_IF_ERROR(Track(std::move(status)));
  }
  for (size_t block_number = 0; block_number < results.size(); ++block_number) {
    std::vector<std::vector<Page>>& block_pages = pager_.pages(block_number);
    for (size_t leaf = 0; leaf < schema_.leaves.size(); ++leaf) {
      for (Page& page : block_pages[leaf]) {
        row_group_page_bytes_ += page.bytes.size();
        row_group_pages_[leaf].push_back(std::move(page));
      }
      block_pages[leaf].clear();
    }
  }
  return Status::Ok();
}

// After a flush's pages are in the row group: closes it when due. Writing a
// row group of large pages is when the page buffer is largest, so the row
// and value scratch is given back first instead of being kept for the next
// flush. A row group that closes at its row limit with small pages (the
// compact layout's usual case) keeps it: giving it back would have every
// row group grow its buffers, and fault in their memory, anew.
Status WriterImpl::EndFlush(RowBuffer* flushed, uint64_t flushed_estimate, bool final) {
  const bool close_row_group = ShouldCloseRowGroup(final, flushed_estimate);
  const bool give_back = close_row_group && row_group_page_bytes_ >= kRowGroupSize / 2;
  flushed->Clear(give_back ? 0 : row_buffer_limit_);
  if (!close_row_group) return Status::Ok();
  if (give_back) pager_.ReleaseScratch();
  return CloseRowGroup();
}

// A row group closes at the end of the file, once its pages and the rows
// just flushed (their estimate) reach the row group size or its rows their
// limit, or once its dictionaries reach their limit. One without pages
// stays open.
bool WriterImpl::ShouldCloseRowGroup(bool final, uint64_t flushed_estimate) const {
  if (row_group_page_bytes_ == 0) return false;
  return final || flushed_estimate + row_group_page_bytes_ >= kRowGroupSize ||
         row_group_rows_ >= limits_.row_group_rows ||
         encoders_->dictionary_bytes() >= kDictionaryRowGroupLimit;
}

// Writes the row group, each dictionary page before its data pages; the
// next one starts with empty dictionaries.
Status WriterImpl::CloseRowGroup() {
  ROWHAUL_RETURN_IF_ERROR(AddDictionaryPages());
  ROWHAUL_RETURN_IF_ERROR(
      Track(assembler_.WriteRowGroup(row_group_rows_, row_group_pages_)));
  // The chunks go back to the pool still mapped, for the next row group.
  pager_.ReleasePageBytes();
  dictionary_page_builder_.ReleasePageBytes();
  row_group_rows_ = 0;
  row_group_page_bytes_ = 0;
  encoders_->StartRowGroup();
  return Status::Ok();
}

// Each dictionary page the layout makes goes before its leaf's data pages.
Status WriterImpl::AddDictionaryPages() {
  for (size_t leaf = 0; leaf < schema_.leaves.size(); ++leaf) {
    Result<std::optional<Page>> page =
        encoders_->DictionaryPage(leaf, &dictionary_page_builder_);
    if (!page.ok()) {
      return Track(Status::Error("column " + Quote(schema_.leaves[leaf].path.back()) +
                                 ": " + page.status().message()));
    }
    if (!page->has_value()) continue;
    row_group_pages_[leaf].insert(row_group_pages_[leaf].begin(), std::move(**page));
  }
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<Writer>> Writer::Create(FileSchema schema, OutputFile* file,
                                               WriterSettings settings) {
  for (const LeafColumn& leaf : schema.leaves) {
    if (!IsSupportedType(leaf.type, leaf.input)) {
      return Status::Error("column " + Quote(schema.elements[leaf.element_index].name) +
                           " has a physical type this writer cannot encode");
    }
  }
  auto writer = std::make_unique<WriterImpl>(std::move(schema), file, settings);
  ROWHAUL_RETURN_IF_ERROR(writer->Start());
  return std::unique_ptr<Writer>(std::move(writer));
}

}  // namespace rowhaul::parquet
