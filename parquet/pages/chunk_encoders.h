// The encoders of a row group's column chunks under one layout: the state
// that a chunk's pages share (its dictionary), and how a block of a leaf's
// values becomes pages. A layout makes them (LayoutPolicy::
// MakeChunkEncoders); the block pager and the writer only call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/status.h"
#include "parquet/encoding/block_converter.h"
#include "parquet/pages/page_builder.h"

namespace rowhaul::parquet {

class ChunkEncoders {
 public:
  virtual ~ChunkEncoders() = default;

  // Gives every chunk fresh state, for a new row group.
  virtual void StartRowGroup() = 0;
  // Called before the blocks of a flush are converted.
  virtual void StartFlush() = 0;

  // Whether `leaf`'s pages extend state that the blocks of a flush share:
  // such a leaf makes its pages in its turn, block after block, so that the
  // same rows always give the same pages.
  virtual bool TakesTurns(size_t leaf) const = 0;
  // Appends the pages for `values`, a block of `leaf`, to `pages`; made by
  // `builder`. A leaf that takes turns holds its turn.
  virtual Status MakePages(size_t leaf, const ColumnValues& values, PageBuilder* builder,
                           std::vector<Page>* pages) = 0;

  // What the chunks' dictionaries hold, in bytes.
  virtual uint64_t dictionary_bytes() const = 0;
  // The dictionary page that goes before `leaf`'s data pages, if any.
  virtual Result<std::optional<Page>> DictionaryPage(size_t leaf,
                                                     PageBuilder* builder) = 0;
};

}  // namespace rowhaul::parquet
