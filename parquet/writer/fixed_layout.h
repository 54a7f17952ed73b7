// The fixed layout, the tool's standard one: PLAIN values, dictionaries for
// dictionary leaves only, 8 KiB pages in four blocks per flush, and flushes
// decided by the rows' estimated length as JSON text. Each of these decides
// the bytes of its files, which stay the same from version to version.
#pragma once

#include "parquet/writer/layout.h"

namespace rowhaul::parquet {

class FixedLayout : public LayoutPolicy {
 public:
  // A flush is cut into this many blocks of rows, converted at once.
  static constexpr size_t kBlocksPerFlush = 4;

  PageLimits Limits(size_t num_leaves) const override;
  size_t blocks_per_flush() const override { return kBlocksPerFlush; }
  size_t conversion_threads() const override { return kBlocksPerFlush; }
  std::unique_ptr<FlushMeasure> MakeFlushMeasure(std::span<const LeafColumn> leaves,
                                                 const RowBuffer& rows,
                                                 uint64_t flush_threshold) const override;
  std::unique_ptr<ChunkEncoders> MakeChunkEncoders(
      std::span<const LeafColumn> leaves, const PageLimits& limits) const override;
  // The same list for every chunk of a kind, whatever its pages used.
  std::vector<Encoding> ChunkEncodings(const LeafColumn& leaf,
                                       std::span<const Page> pages) const override;
  bool DeprecatedBounds(const LeafColumn& leaf) const override;
};

}  // namespace rowhaul::parquet
