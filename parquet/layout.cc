#include "parquet/layout.h"

#include <algorithm>
#include <limits>

#include "parquet/page_builder.h"

namespace rowhaul::parquet {
namespace {

constexpr uint64_t kCompactPageBytes = 1 << 20;
constexpr size_t kCompactPageEntries = 20000;
constexpr int64_t kCompactRowGroupRows = 1 << 20;
// The row buffer holds about parallelism x page_bytes x leaves: a block's
// pages of all leaves together are kept within this, so a wide result gets
// smaller pages rather than a larger buffer.
constexpr uint64_t kCompactBlockBytes = 16 << 20;

}  // namespace

PageLimits LimitsOf(Layout layout, size_t num_leaves) {
  if (layout == Layout::kFixed) {
    return {kPageSizeLimit, std::numeric_limits<size_t>::max(),
            std::numeric_limits<int64_t>::max()};
  }
  const uint64_t shared = kCompactBlockBytes / std::max<size_t>(num_leaves, 1);
  return {std::clamp(shared, kPageSizeLimit, kCompactPageBytes), kCompactPageEntries,
          kCompactRowGroupRows};
}

}  // namespace rowhaul::parquet
