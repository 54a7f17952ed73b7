/*
 * Builds one shared, constant object per layout on the first call; anything but kCompact gives the
 * fixed one.
 */
#include "parquet/writer/layout.h"

#include "parquet/writer/compact_layout.h"
#include "parquet/writer/fixed_layout.h"

namespace rowhaul::parquet {

const LayoutPolicy& LayoutPolicy::Of(Layout layout) {
  static const FixedLayout fixed;
  static const CompactLayout compact;
  if (layout == Layout::kCompact) return compact;
  return fixed;
}

}  // namespace rowhaul::parquet
