// The metadata of one leaf's column chunk in a row group, from its pages.
#pragma once

#include <span>

#include "parquet/file_schema.h"
#include "parquet/layout.h"
#include "parquet/metadata.h"
#include "parquet/page_builder.h"

namespace rowhaul::parquet {

// `pages` are the chunk's pages in file order, a dictionary page first.
// File offsets are left at zero for the caller to fill in. The fixed layout
// lists the same encodings for every chunk of a kind; the compact layout
// lists those its pages use: RLE for levels, then each page encoding in the
// order of first use, PLAIN for a dictionary page.
ColumnMetaData MakeColumnMetaData(const LeafColumn& leaf, std::span<const Page> pages,
                                  Layout layout = Layout::kFixed);

}  // namespace rowhaul::parquet
