// Turns the blocks of a flush into every leaf's pages. The blocks of a flush
// run at the same time, each with its own scratch and pages; leaves whose
// encoders share state across blocks (ChunkEncoders::TakesTurns) take their
// turns block by block (DictionaryTurns), so that the same rows always give
// the same dictionaries and pages.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/status.h"
#include "parquet/encoding/block_converter.h"
#include "parquet/file/file_schema.h"
#include "parquet/memory/row_buffer.h"
#include "parquet/pages/chunk_encoders.h"
#include "parquet/pages/page_builder.h"
#include "parquet/writer/dictionary_turns.h"
#include "parquet/writer/flush_plan.h"
#include "parquet/writer/layout.h"

namespace rowhaul::parquet {

class BlockPager {
 public:
  // `leaves` must outlive the pager; `num_blocks` is the most blocks a flush
  // has; page builders keep scratch as `limits` say.
  BlockPager(std::span<const LeafColumn> leaves, Compression compression,
             size_t num_blocks, PageChunkPool* page_chunks, const PageLimits& limits);

  // Converts `block` of `rows` as block `block_number` of its flush and
  // makes its pages with `encoders`, leaves that take turns in their turn.
  // A failing block reports its earliest bad row, and cancels the turns, so
  // no later block extends a dictionary.
  Status Run(size_t block_number, Block block, const RowBuffer& rows,
             DictionaryTurns* turns, ChunkEncoders* encoders);

  // The pages Run made for block `block_number`, per leaf; their bytes stay
  // valid until ReleasePageBytes, across flushes.
  std::vector<std::vector<Page>>& pages(size_t block_number) {
    return blocks_[block_number].pages;
  }

  // Gives back the scratch of every block, which a later flush makes anew.
  void ReleaseScratch();
  // Gives back the bytes of every page made so far.
  void ReleasePageBytes();

 private:
  // Scratch and output of one block, reused from flush to flush.
  struct BlockState {
    std::vector<ColumnValues> values;        // per leaf whose conversion can fail
    std::vector<ConversionScratch> scratch;  // the same
    ColumnValues paged_values;               // any other leaf, just before its pages
    ConversionScratch paged_scratch;
    std::vector<std::vector<Page>> pages;  // per leaf
    PageBuilder builder;
  };

  Status RunBlock(size_t block_number, Block block, const RowBuffer& rows,
                  DictionaryTurns* turns, ChunkEncoders* encoders);
  Status ConvertLeavesThatCanFail(BlockState* state, Block block, const RowBuffer& rows);
  const ColumnValues& ValuesOf(size_t leaf, BlockState* state, Block block,
                               const RowBuffer& rows);
  Status ColumnError(size_t leaf, const Status& status) const;

  std::span<const LeafColumn> leaves_;
  std::vector<BlockState> blocks_;
};

}  // namespace rowhaul::parquet
