/*
 * Supplies the fixed layout's parts: page limits, a flush measure and chunk encoders. The measure
 * passes its calls on to a BufferEstimate. The encoders hold one dictionary per dictionary leaf,
 * which lives from StartRowGroup through the flushes of the group until DictionaryPage turns it
 * into a page; the other leaves go straight to PLAIN pages.
 */
#include "parquet/writer/fixed_layout.h"

#include <limits>
#include <optional>

#include "parquet/encoding/column_dictionary.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/value_order.h"
#include "parquet/pages/chunk_encoders.h"
#include "parquet/pages/page_builder.h"
#include "parquet/writer/flush_measure.h"
#include "parquet/writer/row_size_estimate.h"

namespace rowhaul::parquet {
namespace {

// The rows' estimated length as JSON text (parquet/writer/row_size_estimate.h),
// sampled.
class RowTextMeasure : public FlushMeasure {
 public:
  RowTextMeasure(std::span<const LeafColumn> leaves, uint64_t flush_threshold)
      : estimate_(leaves, flush_threshold) {}

  void Count(std::span<const Field> row, uint64_t buffered_rows) override {
    estimate_.Count(row, buffered_rows);
  }
  bool reached_threshold() const override { return estimate_.reached_threshold(); }
  // Only for a row that left the estimate below the threshold: ScheduleSample subtracts unsigned
  // and divides by the row length, which the first Count has made nonzero.
  void RowKept(uint64_t buffered_rows) override {
    estimate_.ScheduleSample(buffered_rows);
  }
  void Flushed() override { estimate_.Flushed(); }
  uint64_t buffered_bytes() const override { return estimate_.buffered_bytes(); }

 private:
  BufferEstimate estimate_;
};

// A dictionary per dictionary leaf, which its pages extend block after
// block; the other leaves' pages are PLAIN and need no turns.
class FixedEncoders : public ChunkEncoders {
 public:
  explicit FixedEncoders(std::span<const LeafColumn> leaves)
      : leaves_(leaves), dictionaries_(leaves.size()) {}

  // Drops the previous group's dictionaries, so its DictionaryPage calls must come before this.
  void StartRowGroup() override { dictionaries_.assign(leaves_.size(), std::nullopt); }
  // The dictionaries stay as they are, since pages of earlier flushes in the row group already
  // refer to their entries.
  void StartFlush() override {}
  // Blocks share a leaf's dictionary, so MakePages may touch it only while its block holds the
  // leaf's turn. Different leaves use different elements of dictionaries_, which MakePages does
  // not resize, so they need no common lock.
  bool TakesTurns(size_t leaf) const override { return leaves_[leaf].is_dictionary(); }

  Status MakePages(size_t leaf, const ColumnValues& values, PageBuilder* builder,
                   std::vector<Page>* pages) override {
    if (!leaves_[leaf].is_dictionary())
      return builder->MakePlainPages(leaves_[leaf], values, pages);
    std::optional<ColumnDictionary>& dictionary = dictionaries_[leaf];
    if (!dictionary) dictionary.emplace();
    return builder->MakeDictionaryPages(leaves_[leaf], values, &*dictionary, pages);
  }

  uint64_t dictionary_bytes() const override {
    uint64_t bytes = 0;
    for (const std::optional<ColumnDictionary>& dictionary : dictionaries_) {
      if (dictionary) bytes += dictionary->held_bytes();
    }
    return bytes;
  }

  // Every dictionary leaf has a dictionary page, empty if it saw no value.
  Result<std::optional<Page>> DictionaryPage(size_t leaf, PageBuilder* builder) override {
    if (!leaves_[leaf].is_dictionary()) return std::optional<Page>();
    std::optional<ColumnDictionary>& dictionary = dictionaries_[leaf];
    // Still unset if MakePages never ran for this leaf in the row group.
    if (!dictionary) dictionary.emplace();
    Result<Page> page = builder->MakeDictionaryPage(leaves_[leaf], *dictionary);
    if (!page.ok()) return page.status();
    return std::optional<Page>(std::move(page).value());
  }

 private:
  std::span<const LeafColumn> leaves_;
  std::vector<std::optional<ColumnDictionary>> dictionaries_;
};

}  // namespace

PageLimits FixedLayout::Limits(size_t) const {
  // The entry limits and the row limit sit at the extremes of their types, so in practice bytes
  // alone bound a page and rows do not bound a row group.
  return {.page_bytes = kPageSizeLimit,
          .min_page_entries = 0,
          .max_page_bytes = kPageSizeLimit,
          .max_page_entries = std::numeric_limits<size_t>::max(),
          .block_bytes_per_leaf = kPageSizeLimit,
          .row_group_rows = std::numeric_limits<int64_t>::max()};
}

std::unique_ptr<FlushMeasure> FixedLayout::MakeFlushMeasure(
    std::span<const LeafColumn> leaves, const RowBuffer&,
    uint64_t flush_threshold) const {
  return std::make_unique<RowTextMeasure>(leaves, flush_threshold);
}

std::unique_ptr<ChunkEncoders> FixedLayout::MakeChunkEncoders(
    std::span<const LeafColumn> leaves, const PageLimits&) const {
  return std::make_unique<FixedEncoders>(leaves);
}

std::vector<Encoding> FixedLayout::ChunkEncodings(const LeafColumn& leaf,
                                                  std::span<const Page>) const {
  // The order goes into the footer, so changing it changes the file's bytes. A dictionary leaf
  // lists five encodings, another leaf these three.
  std::vector<Encoding> encodings = {Encoding::kRle, Encoding::kBitPacked,
                                     Encoding::kPlain};
  if (leaf.is_dictionary()) {
    encodings.push_back(Encoding::kPlainDictionary);
    encodings.push_back(Encoding::kRleDictionary);
  }
  return encodings;
}

bool FixedLayout::DeprecatedBounds(const LeafColumn& leaf) const {
  return FillsDeprecatedBounds(leaf, /*strict=*/false);
}

}  // namespace rowhaul::parquet
