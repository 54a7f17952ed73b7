// How the writer lays out a file. The fixed layout is the tool's standard
// one: PLAIN values, dictionaries for text leaves only, 8 KiB pages, flushes
// decided by an estimate of the rows' text (parquet/writer/fixed_layout.h). The
// compact layout trades that for smaller files: pages of about 1 MiB of
// values, row groups bounded by rows too, per chunk the smallest of a
// dictionary and a delta encoding, and flushes decided by the bytes the
// rows take (parquet/writer/compact_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "parquet/file/types.h"
#include "parquet/pages/page_limits.h"

namespace rowhaul::parquet {

struct LeafColumn;
struct Page;
class RowBuffer;
class FlushMeasure;
class ChunkEncoders;

// The layout a caller chooses; LayoutPolicy::Of gives what it means.
enum class Layout { kFixed, kCompact };

// Everything in which the layouts differ, for the writer to ask: where pages
// and flushes end, how a chunk's values are encoded, and what its metadata
// lists. The writer holds no layout flag of its own.
class LayoutPolicy {
 public:
  virtual ~LayoutPolicy() = default;

  static const LayoutPolicy& Of(Layout layout);

  virtual PageLimits Limits(size_t num_leaves) const = 0;
  // How many blocks a flush is cut into. Pages never span blocks, so this
  // decides the file's pages, and so its bytes.
  virtual size_t blocks_per_flush() const = 0;
  // How many threads convert a flush, the calling thread included.
  virtual size_t conversion_threads() const = 0;

  // What decides when the writer's buffer of `rows` (of `leaves`) flushes:
  // once it reaches `flush_threshold`. Both must outlive the measure.
  virtual std::unique_ptr<FlushMeasure> MakeFlushMeasure(
      std::span<const LeafColumn> leaves, const RowBuffer& rows,
      uint64_t flush_threshold) const = 0;
  // The encoders of a row group's chunks; `leaves` must outlive them.
  virtual std::unique_ptr<ChunkEncoders> MakeChunkEncoders(
      std::span<const LeafColumn> leaves, const PageLimits& limits) const = 0;
  // The encodings the metadata of `leaf`'s chunk lists, from its `pages`.
  virtual std::vector<Encoding> ChunkEncodings(const LeafColumn& leaf,
                                               std::span<const Page> pages) const = 0;
  // Whether `leaf`'s statistics fill the deprecated min and max fields too
  // (FillsDeprecatedBounds); the pages' headers follow the same rule.
  virtual bool DeprecatedBounds(const LeafColumn& leaf) const = 0;
};

}  // namespace rowhaul::parquet
