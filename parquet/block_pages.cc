/*
 * Turns blocks of buffered rows into encoded pages, with separate state for each block. Run
 * chooses the path for the layout, and both paths first convert the leaves whose conversion can
 * fail, then build pages leaf by leaf. Dictionaries and unsettled compact chunks are shared
 * between blocks, so a block touches one only while it holds that leaf's turn. A block that fails
 * cancels the turns, so that no other block waits for it forever. In the compact layout
 * StartCompactFlush has to run before the blocks do, since it sets which leaves need turns.
 */
#include "parquet/block_pages.h"

#include <cassert>

#include "base/quote.h"

namespace rowhaul::parquet {

BlockPager::BlockPager(std::span<const LeafColumn> leaves, Compression compression,
                       size_t num_blocks, PageChunkPool* page_chunks, Layout layout)
    : leaves_(leaves),
      layout_(layout),
      limits_(LimitsOf(layout, leaves.size())),
      settled_(leaves.size(), 0),
      blocks_(num_blocks) {
  for (BlockState& state : blocks_) {
    state.builder = PageBuilder(compression, kMaxPageBytes, page_chunks);
    if (layout == Layout::kCompact) state.builder.KeepScratchFor(limits_.max_page_bytes);
    state.values.resize(leaves.size());
    state.scratch.resize(leaves.size());
    state.pages.resize(leaves.size());
  }
}

// The flags are copied once per flush because MakeCompactPages may change a chunk while blocks
// run. All blocks must agree on which leaves take turns, or one could wait for a turn that another
// never takes.
void BlockPager::StartCompactFlush(std::span<const CompactChunk> chunks) {
  for (size_t leaf = 0; leaf < chunks.size(); ++leaf) settled_[leaf] = chunks[leaf].settled();
}

Status BlockPager::Run(size_t block_number, Block block, const RowBuffer& rows,
                       DictionaryTurns* turns,
                       std::vector<std::optional<ColumnDictionary>>* dictionaries,
                       std::vector<CompactChunk>* compact_chunks) {
  try {
    if (layout_ == Layout::kCompact) {
      return RunCompactBlock(block_number, block, rows, turns, compact_chunks);
    }
    return RunBlock(block_number, block, rows, turns, dictionaries);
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

Status BlockPager::RunBlock(size_t block_number, Block block, const RowBuffer& rows,
                            DictionaryTurns* turns,
                            std::vector<std::optional<ColumnDictionary>>* dictionaries) {
  BlockState& state = blocks_[block_number];
  if (Status converted = ConvertLeavesThatCanFail(&state, block, rows); !converted.ok()) {
    turns->Cancel();
    return converted;
  }
  for (size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
    // Cleared before the dictionary test, since the second loop adds pages to dictionary leaves
    // without clearing them.
    state.pages[leaf].clear();
    if (leaves_[leaf].is_dictionary()) continue;
    const Status status = state.builder.MakePlainPages(
        leaves_[leaf], ValuesOf(leaf, &state, block, rows), &state.pages[leaf]);
    if (!status.ok()) {
      turns->Cancel();
      return ColumnError(leaf, status);
    }
  }
  // Dictionary leaves come last, so a block finishes its independent work before it may have to
  // wait. Each turn is released before the next is acquired, so a block holds at most one.
  for (size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
    if (!leaves_[leaf].is_dictionary()) continue;
    const ColumnValues& values = ValuesOf(leaf, &state, block, rows);
    // A refused turn means the flush was cancelled elsewhere. Ok is returned because this block
    // has no error of its own, so Ok alone does not prove that its pages are complete.
    if (!turns->Acquire(leaf, block_number)) return Status::Ok();
    std::optional<ColumnDictionary>& dictionary = (*dictionaries)[leaf];
    if (!dictionary) dictionary.emplace();
    const Status status = state.builder.MakeDictionaryPages(leaves_[leaf], values,
                                                            &*dictionary, &state.pages[leaf]);
    if (!status.ok()) {
      turns->Cancel();
      return ColumnError(leaf, status);
    }
    turns->Release(leaf);
  }
  return Status::Ok();
}

// Settled chunks encode their pages without waiting; the others take their
// turns in leaf order, as dictionary leaves do.
Status BlockPager::RunCompactBlock(size_t block_number, Block block, const RowBuffer& rows,
                                   DictionaryTurns* turns, std::vector<CompactChunk>* chunks) {
  BlockState& state = blocks_[block_number];
  if (Status converted = ConvertLeavesThatCanFail(&state, block, rows); !converted.ok()) {
    turns->Cancel();
    return converted;
  }
  // With settled flags 1, 0, 1 the leaves are paged in the order 0, 2, 1.
  for (const bool settled_pass : {true, false}) {
    for (size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
      if ((settled_[leaf] != 0) != settled_pass) continue;
      state.pages[leaf].clear();
      // Converted before the turn is acquired, so that other blocks are not kept waiting during
      // the conversion.
      const ColumnValues& values = ValuesOf(leaf, &state, block, rows);
      if (!settled_pass && !turns->Acquire(leaf, block_number)) return Status::Ok();
      const Status status = state.builder.MakeCompactPages(leaves_[leaf], values, limits_,
                                                           &(*chunks)[leaf], &state.pages[leaf]);
      if (!status.ok()) {
        turns->Cancel();
        return ColumnError(leaf, status);
      }
      if (!settled_pass) turns->Release(leaf);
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
    Status status = ConvertColumn(rows, leaf, leaves_[leaf], block.begin, limit,
                                  &state->scratch[leaf], &state->values[leaf], &failed_row);
    if (!status.ok()) {
      // A later failure always replaces the earlier one, as it can only lie in a row before
      // `limit`. In rows 0 to 99, if leaf 0 fails at row 40, leaf 1 is converted for rows 0 to 39,
      // and a failure there at row 12 becomes the error. When two leaves are bad in the same row,
      // the first leaf's error stands.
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
  // These values were already converted by ConvertLeavesThatCanFail, which has to run first for
  // the same block.
  if (ConversionCanFail(leaves_[leaf])) return state->values[leaf];
  size_t unused_row = 0;
  const Status converted =
      ConvertColumn(rows, leaf, leaves_[leaf], block.begin, block.end,
                    &state->paged_scratch, &state->paged_values, &unused_row);
  assert(converted.ok());
  (void)converted;
  // The next call for a leaf that cannot fail overwrites these values, so the pages must be made
  // before then.
  return state->paged_values;
}

// Names the column in errors from page building. Conversion errors are returned without this
// prefix.
Status BlockPager::ColumnError(size_t leaf, const Status& status) const {
  return Status::Error("column " + Quote(leaves_[leaf].path.back()) + ": " +
                       status.message());
}

}  // namespace rowhaul::parquet
