#include "parquet/layout.h"

#include <algorithm>
#include <limits>

#include "parquet/page_builder.h"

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
// The row buffer holds about parallelism x block bytes x leaves: a block's
// leaves share this, so a wide result gets smaller blocks (and pages)
// rather than a larger buffer.
constexpr uint64_t kCompactBlockBytes = 16 << 20;

}  // namespace

PageLimits LimitsOf(Layout layout, size_t num_leaves) {
  if (layout == Layout::kFixed) {
    return {.page_bytes = kPageSizeLimit,
            .min_page_entries = 0,
            .max_page_bytes = kPageSizeLimit,
            .max_page_entries = std::numeric_limits<size_t>::max(),
            .block_bytes_per_leaf = kPageSizeLimit,
            .row_group_rows = std::numeric_limits<int64_t>::max()};
  }
  const uint64_t block_share = kCompactBlockBytes / std::max<size_t>(num_leaves, 1);
  return {.page_bytes = kCompactPageBytes,
          .min_page_entries = kCompactMinPageEntries,
          .max_page_bytes = kCompactMaxPageBytes,
          .max_page_entries = kCompactMaxPageEntries,
          .block_bytes_per_leaf = std::clamp(block_share, kPageSizeLimit, kCompactMaxPageBytes),
          .row_group_rows = kCompactRowGroupRows,
          .convert_in_background = true};
}

}  // namespace rowhaul::parquet
