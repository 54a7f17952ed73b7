/*
 * Keeps per leaf the number of the block whose turn it is, which Acquire waits for and Release
 * raises.
 */
#include "parquet/writer/dictionary_turns.h"

namespace rowhaul::parquet {

void DictionaryTurns::Reset(size_t num_leaves) {
  std::lock_guard lock(mutex_);
  next_block_.assign(num_leaves, 0);
  cancelled_ = false;
}

bool DictionaryTurns::Acquire(size_t leaf, size_t block) {
  std::unique_lock lock(mutex_);
  turn_.wait(lock, [&] { return cancelled_ || next_block_[leaf] == block; });
  return !cancelled_;
}

void DictionaryTurns::Release(size_t leaf) {
  {
    std::lock_guard lock(mutex_);
    ++next_block_[leaf];
  }
  // Waiters for all leaves share turn_, so notify_one could wake only a block whose turn has not
  // come.
  turn_.notify_all();
}

void DictionaryTurns::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  turn_.notify_all();
}

}  // namespace rowhaul::parquet
