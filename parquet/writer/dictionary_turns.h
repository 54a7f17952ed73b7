// The writer's dictionary lock: hands each dictionary leaf to the blocks of
// a flush strictly in block order, so that the same rows always give the
// same dictionary, whichever thread runs which block. A block holds a leaf's
// turn for its whole page making. A failed block cancels the rest of the
// flush.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace rowhaul::parquet {

class DictionaryTurns {
 public:
  // Starts a flush: block 0 has the first turn of every leaf.
  void Reset(size_t num_leaves);
  // Waits until `block` may extend the dictionary of `leaf`; false when the
  // flush was cancelled.
  bool Acquire(size_t leaf, size_t block);
  // Passes the turn of `leaf` to the next block.
  void Release(size_t leaf);
  // Wakes every waiting block, whose Acquire then returns false.
  void Cancel();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<size_t> next_block_;  // per leaf; guarded by mutex_
  bool cancelled_ = false;          // guarded by mutex_
};

}  // namespace rowhaul::parquet
