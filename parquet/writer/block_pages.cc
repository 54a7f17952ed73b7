#include "parquet/writer/block_pages.h"

#include <cassert>

#include "base/quote.h"

namespace rowhaul::parquet {

BlockPager::BlockPager(std::span<const LeafColumn> leaves, Compression compression,
                       size_t num_blocks, PageChunkPool* page_chunks,
                       const PageLimits& limits)
    : leaves_(leaves), blocks_(num_blocks) {
  for (BlockState& state : blocks_) {
    state.builder = PageBuilder(compression, kMaxPageBytes, page_chunks);
    if (limits.kept_scratch_page_bytes > 0) {
      state.builder.KeepScratchFor(limits.kept_scratch_page_bytes);
    }
    state.values.resize(leaves.size());
    state.scratch.resize(leaves.size());
    state.pages.resize(leaves.size());
  }
}

Status BlockPager::Run(size_t block_number, Block block, const RowBuffer& rows,
                       DictionaryTurns* turns, ChunkEncoders* encoders) {
  try {
    return RunBlock(block_number, block, rows, turns, encoders);
  } catch (...) {
    turns->Cancel();  // later blocks may be waiting for this one's turn
    throw;
  }
}

void BlockPager::ReleaseScratch() {
  for (BlockState& state : blocks_) {
    for (ConversionScratch& scratch : state.scratch) scratch = ConversionScratch();
    state.paged_scratch = ConversionScratch();
  }
}

void BlockPager::ReleasePageBytes() {
  for (BlockState& state : blocks_) state.builder.ReleasePageBytes();
}

// The leaves that need no turn make their pages first, without waiting; the
// others then take their turns in leaf order.
Status BlockPager::RunBlock(size_t block_number, Block block, const RowBuffer& rows,
                            DictionaryTurns* turns, ChunkEncoders* encoders) {
  BlockState& state = blocks_[block_number];
  if (Status converted = ConvertLeavesThatCanFail(&state, block, rows); !converted.ok()) {
    turns->Cancel();
    return converted;
  }
  for (const bool turns_pass : {false, true}) {
    for (size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
      if (encoders->TakesTurns(leaf) != turns_pass) continue;
      state.pages[leaf].clear();
      const ColumnValues& values = ValuesOf(leaf, &state, block, rows);
      if (turns_pass && !turns->Acquire(leaf, block_number)) return Status::Ok();
      const Status status =
          encoders->MakePages(leaf, values, &state.builder, &state.pages[leaf]);
      if (!status.ok()) {
        turns->Cancel();
        return ColumnError(leaf, status);
      }
      if (turns_pass) turns->Release(leaf);
    }
  }
  return Status::Ok();
}

// Every leaf that can fail is converted before any page is made, so that a
// failing block reports its earliest bad row even when another block
// cancels the flush: after a failure the later leaves are converted only up
// to the failed row.
Status BlockPager::ConvertLeavesThatCanFail(BlockState* state, Block block,
                                            const RowBuffer& rows) {
  Status error;
  size_t limit = block.end;
  for (size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
    if (!ConversionCanFail(leaves_[leaf])) continue;
    size_t failed_row = 0;
    Status status =
        ConvertColumn(rows, leaf, leaves_[leaf], block.begin, limit,
                      &state->scratch[leaf], &state->values[leaf], &failed_row);
    if (!status.ok()) {
      error = std::move(status);
      limit = failed_row;
    }
  }
  return error;
}

// A leaf that cannot fail is converted just before its pages, into scratch
// that every such leaf shares: a wide block's byte strings then cost one
// leaf's views at a time.
const ColumnValues& BlockPager::ValuesOf(size_t leaf, BlockState* state, Block block,
                                         const RowBuffer& rows) {
  if (ConversionCanFail(leaves_[leaf])) return state->values[leaf];
  size_t unused_row = 0;
  const Status converted =
      ConvertColumn(rows, leaf, leaves_[leaf], block.begin, block.end,
                    &state->paged_scratch, &state->paged_values, &unused_row);
  assert(converted.ok());
  (void)converted;
  return state->paged_values;
}

Status BlockPager::ColumnError(size_t leaf, const Status& status) const {
  return Status::Error("column " + Quote(leaves_[leaf].path.back()) + ": " +
                       status.message());
}

}  // namespace rowhaul::parquet
