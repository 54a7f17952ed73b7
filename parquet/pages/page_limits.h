// Where pages, blocks and row groups end: the numbers a layout
// (parquet/writer/layout.h) gives the code that makes pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rowhaul::parquet {

// The limits that follow from a layout and the number of leaves.
struct PageLimits {
  // A page ends once the sizes of its values reach page_bytes, provided it
  // holds min_page_entries; it ends anyway at max_page_bytes ...
  uint64_t page_bytes = 0;
  size_t min_page_entries = 0;
  uint64_t max_page_bytes = 0;
  // ... and once it holds max_page_entries, so that a page index still
  // picks out a few thousand rows from a page of small values.
  size_t max_page_entries = 0;
  // What a flush buffers per leaf and block, in measured bytes; pages never
  // span blocks, so this is also the most a page can hold.
  uint64_t block_bytes_per_leaf = 0;
  // A row group closes once it holds this many rows (or its bytes reach
  // the row group size), so that readers can spread a large file over
  // their threads by row group.
  int64_t row_group_rows = 0;
  // Whether a flush converts on the pool while the next rows buffer. The
  // fixed layout's flushes are small enough for the caller to convert in
  // the time it waits for rows anyway (parquet/writer/caller_load.h); a compact
  // flush of megabytes would keep the caller from reading for that long,
  // and the server from sending.
  bool convert_in_background = false;
  // Pages up to which a page builder keeps its scratch (PageBuilder::
  // KeepScratchFor); 0 leaves the builder's default.
  uint64_t kept_scratch_page_bytes = 0;
};

}  // namespace rowhaul::parquet
