// The compact layout: pages of about 1 MiB of values, row groups bounded by
// rows too, per chunk the smallest of a dictionary and a delta encoding
// (parquet/encoding/compact_chunk.h), and flushes decided by the bytes the buffered
// rows take. A flush is one block, converted on the pool while the caller
// buffers the next rows.
#pragma once

#include "parquet/writer/layout.h"

namespace rowhaul::parquet {

class CompactLayout : public LayoutPolicy {
 public:
  PageLimits Limits(size_t num_leaves) const override;
  // One block, which a worker converts while the caller reads the next
  // rows: four blocks at once held four times the rows (544 MiB for the
  // text benchmark shape), and growing those buffers cost more than the
  // extra threads gained.
  size_t blocks_per_flush() const override { return 1; }
  // One worker converts a flush while the caller reads the next rows.
  size_t conversion_threads() const override { return 2; }
  std::unique_ptr<FlushMeasure> MakeFlushMeasure(std::span<const LeafColumn> leaves,
                                                 const RowBuffer& rows,
                                                 uint64_t flush_threshold) const override;
  std::unique_ptr<ChunkEncoders> MakeChunkEncoders(
      std::span<const LeafColumn> leaves, const PageLimits& limits) const override;
  // RLE for levels, then each page encoding in the order of first use,
  // PLAIN for a dictionary page.
  std::vector<Encoding> ChunkEncodings(const LeafColumn& leaf,
                                       std::span<const Page> pages) const override;
  bool DeprecatedBounds(const LeafColumn& leaf) const override;
};

}  // namespace rowhaul::parquet
