// The metadata of one leaf's column chunk in a row group, from its pages.
#pragma once

#include <span>

#include "parquet/file_schema.h"
#include "parquet/layout.h"
#include "parquet/metadata.h"
#include "parquet/page_builder.h"

namespace rowhaul::parquet {

// `pages` are the chunk's pages in file order, a dictionary page first.
// File offsets are left at zero for the caller to fill in; the encodings
// listed are those `layout` lists for the chunk.
ColumnMetaData MakeColumnMetaData(const LeafColumn& leaf, std::span<const Page> pages,
                                  const LayoutPolicy& layout);

}  // namespace rowhaul::parquet
