// How the writer lays out a file. The fixed layout is the tool's standard
// one: PLAIN values, dictionaries for text leaves only, 8 KiB pages. The
// compact layout trades that for smaller files: pages of about 1 MiB of
// values, row groups bounded by rows too, and per chunk the smallest of a
// dictionary and a delta encoding (parquet/compact_chunk.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rowhaul::parquet {

enum class Layout { kFixed, kCompact };

// The limits that follow from a layout and the number of leaves.
struct PageLimits {
  // A page ends once the sizes of its values reach this many bytes (the
  // flush threshold per block and leaf) ...
  uint64_t page_bytes = 0;
  // ... or once it holds this many entries, so that a page index still
  // picks out a few thousand rows from a page of small values.
  size_t page_entries = 0;
  // A row group closes once it holds this many rows (or its bytes reach
  // the row group size), so that readers can spread a large file over
  // their threads by row group.
  int64_t row_group_rows = 0;
};

PageLimits LimitsOf(Layout layout, size_t num_leaves);

}  // namespace rowhaul::parquet
