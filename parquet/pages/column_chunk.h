// The metadata of one leaf's column chunk in a row group, from its pages.
#pragma once

#include <span>
#include <vector>

#include "parquet/file/file_schema.h"
#include "parquet/file/metadata.h"
#include "parquet/pages/page_builder.h"

namespace rowhaul::parquet {

// `pages` are the chunk's pages in file order, a dictionary page first.
// File offsets are left at zero for the caller to fill in; `encodings` are
// those the chunk lists (LayoutPolicy::ChunkEncodings); `deprecated_bounds`
// whether its statistics fill the deprecated min and max fields.
ColumnMetaData MakeColumnMetaData(const LeafColumn& leaf, std::span<const Page> pages,
                                  std::vector<Encoding> encodings,
                                  bool deprecated_bounds);

}  // namespace rowhaul::parquet
