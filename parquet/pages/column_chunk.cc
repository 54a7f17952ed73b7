/*
 * Sums up a column chunk from its pages: sizes over all of them, but value counts, nulls and
 * bounds over data pages alone. Pages without bounds still count towards the totals.
 */
#include "parquet/pages/column_chunk.h"

#include "parquet/file/value_order.h"

namespace rowhaul::parquet {

ColumnMetaData MakeColumnMetaData(const LeafColumn& leaf, std::span<const Page> pages,
                                  std::vector<Encoding> encodings,
                                  bool deprecated_bounds) {
  ColumnMetaData meta;
  meta.type = leaf.type;
  meta.encodings = std::move(encodings);
  meta.path_in_schema = leaf.path;
  int64_t null_count = 0;
  const Page* min_page = nullptr;
  const Page* max_page = nullptr;
  for (const Page& page : pages) {
    meta.total_uncompressed_size += page.uncompressed_size;
    meta.total_compressed_size += static_cast<int64_t>(page.bytes.size());
    if (page.type != PageType::kDataPage) continue;
    meta.num_values += page.num_values;
    null_count += page.null_count;
    if (!page.has_min_max) continue;
    if (min_page == nullptr || !StatisticsLess(leaf, min_page->min, page.min)) {
      min_page = &page;
    }
    if (max_page == nullptr || StatisticsLess(leaf, max_page->max, page.max)) {
      max_page = &page;
    }
  }
  if (!leaf.omit_stats) {
    meta.statistics.null_count = null_count;
    meta.statistics.legacy_min_max = deprecated_bounds;
    // The first page with bounds sets both pointers, so testing one is enough. Each bound takes
    // along the exact flag of the page it came from, which may differ between the two.
    if (min_page != nullptr) {
      meta.statistics.min = min_page->min;
      meta.statistics.max = max_page->max;
      meta.statistics.min_exact = min_page->min_exact;
      meta.statistics.max_exact = max_page->max_exact;
    }
  }
  return meta;
}

}  // namespace rowhaul::parquet
