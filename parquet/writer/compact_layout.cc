#include "parquet/writer/compact_layout.h"

#include <algorithm>

#include "parquet/encoding/compact_chunk.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/value_order.h"
#include "parquet/memory/row_buffer.h"
#include "parquet/pages/chunk_encoders.h"
#include "parquet/pages/page_builder.h"
#include "parquet/writer/flush_measure.h"

namespace rowhaul::parquet {
namespace {

constexpr uint64_t kCompactPageBytes = 1 << 20;
// Each page carries its statistics twice in its header and once in the
// column index: up to 6 KiB for long texts (bounds of 1 KiB), which a page
// of well compressed long values would barely outweigh. Pages of long
// values so take at least this many entries, up to kCompactMaxPageBytes.
constexpr size_t kCompactMinPageEntries = 4096;
constexpr uint64_t kCompactMaxPageBytes = 8 << 20;
constexpr size_t kCompactMaxPageEntries = 20000;
constexpr int64_t kCompactRowGroupRows = 1 << 20;
// The row buffer holds about block bytes x leaves: a block's leaves share
// this, so a wide result gets smaller blocks (and pages) rather than a
// larger buffer.
constexpr uint64_t kCompactBlockBytes = 16 << 20;

// The bytes the buffered rows take in the row buffer: what a flush converts.
// Encoded and compressed, rows take a fraction of that in the file: the
// expected size scales them by the pages so far over the rows they came
// from (no pages yet: as held).
class HeldBytesMeasure : public FlushMeasure {
 public:
  HeldBytesMeasure(const RowBuffer& rows, uint64_t flush_threshold)
      : rows_(rows), flush_threshold_(flush_threshold) {}

  void Count(std::span<const Field>, uint64_t) override {}
  bool reached_threshold() const override {
    return rows_.held_bytes() >= flush_threshold_;
  }
  void RowKept(uint64_t) override {}
  void Flushed() override {}
  uint64_t buffered_bytes() const override { return rows_.held_bytes(); }
  uint64_t expected_file_bytes() const override {
    const uint64_t held = rows_.held_bytes();
    if (converted_held_ == 0) return held;
    return static_cast<uint64_t>(static_cast<double>(held) *
                                 static_cast<double>(converted_page_bytes_) /
                                 static_cast<double>(converted_held_));
  }
  bool expectation_settled() const override { return converted_held_ != 0; }
  void Converted(uint64_t buffered, uint64_t page_bytes) override {
    converted_held_ += buffered;
    converted_page_bytes_ += page_bytes;
  }

 private:
  const RowBuffer& rows_;
  uint64_t flush_threshold_;
  uint64_t converted_held_ = 0;
  uint64_t converted_page_bytes_ = 0;
};

// A compact chunk per leaf, started afresh with each row group. A chunk
// that has not settled on its encoding takes turns, as a dictionary does.
class CompactEncoders : public ChunkEncoders {
 public:
  CompactEncoders(std::span<const LeafColumn> leaves, const PageLimits& limits)
      : leaves_(leaves), limits_(limits), settled_(leaves.size(), 0) {
    StartRowGroup();
  }

  void StartRowGroup() override {
    chunks_.clear();
    for (const LeafColumn& leaf : leaves_) chunks_.emplace_back(leaf.type);
  }
  // Settled chunks take no turns for the whole flush.
  void StartFlush() override {
    for (size_t leaf = 0; leaf < chunks_.size(); ++leaf)
      settled_[leaf] = chunks_[leaf].settled();
  }
  bool TakesTurns(size_t leaf) const override { return settled_[leaf] == 0; }

  Status MakePages(size_t leaf, const ColumnValues& values, PageBuilder* builder,
                   std::vector<Page>* pages) override {
    return builder->MakeCompactPages(leaves_[leaf], values, limits_, &chunks_[leaf],
                                     pages);
  }

  uint64_t dictionary_bytes() const override {
    uint64_t bytes = 0;
    for (const CompactChunk& chunk : chunks_) bytes += chunk.held_bytes();
    return bytes;
  }

  // Only a chunk whose pages used its dictionary has a dictionary page.
  Result<std::optional<Page>> DictionaryPage(size_t leaf, PageBuilder* builder) override {
    if (!chunks_[leaf].has_dictionary()) return std::optional<Page>();
    Result<Page> page =
        builder->MakeDictionaryPage(leaves_[leaf], chunks_[leaf].dictionary());
    if (!page.ok()) return page.status();
    return std::optional<Page>(std::move(page).value());
  }

 private:
  std::span<const LeafColumn> leaves_;
  PageLimits limits_;
  std::vector<uint8_t> settled_;  // per leaf, for the flush under way
  std::vector<CompactChunk> chunks_;
};

}  // namespace

PageLimits CompactLayout::Limits(size_t num_leaves) const {
  const uint64_t block_share = kCompactBlockBytes / std::max<size_t>(num_leaves, 1);
  return {.page_bytes = kCompactPageBytes,
          .min_page_entries = kCompactMinPageEntries,
          .max_page_bytes = kCompactMaxPageBytes,
          .max_page_entries = kCompactMaxPageEntries,
          .block_bytes_per_leaf =
              std::clamp(block_share, kPageSizeLimit, kCompactMaxPageBytes),
          .row_group_rows = kCompactRowGroupRows,
          .convert_in_background = true,
          .kept_scratch_page_bytes = kCompactMaxPageBytes};
}

std::unique_ptr<FlushMeasure> CompactLayout::MakeFlushMeasure(
    std::span<const LeafColumn>, const RowBuffer& rows, uint64_t flush_threshold) const {
  return std::make_unique<HeldBytesMeasure>(rows, flush_threshold);
}

std::unique_ptr<ChunkEncoders> CompactLayout::MakeChunkEncoders(
    std::span<const LeafColumn> leaves, const PageLimits& limits) const {
  return std::make_unique<CompactEncoders>(leaves, limits);
}

// RLE is listed for the definition levels only when the leaf has them.
std::vector<Encoding> CompactLayout::ChunkEncodings(const LeafColumn& leaf,
                                                    std::span<const Page> pages) const {
  std::vector<Encoding> encodings;
  if (leaf.max_definition_level > 0) encodings.push_back(Encoding::kRle);
  for (const Page& page : pages) {
    const Encoding used =
        page.type == PageType::kDictionaryPage ? Encoding::kPlain : page.encoding;
    if (std::find(encodings.begin(), encodings.end(), used) == encodings.end()) {
      encodings.push_back(used);
    }
  }
  return encodings;
}

bool CompactLayout::DeprecatedBounds(const LeafColumn& leaf) const {
  return FillsDeprecatedBounds(leaf, /*strict=*/true);
}

}  // namespace rowhaul::parquet
