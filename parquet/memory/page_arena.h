// Memory for the bytes of finished pages, which a row group holds until it
// is written. Taken from malloc page by page, a row group's pages came back
// to the kernel once the group was written (the heap top is trimmed), so
// every row group paid a fault for each fresh 4 KiB of its pages. The arena
// takes large chunks from a pool instead, asks for transparent huge pages,
// and hands its chunks back to the pool, still mapped, when the row group is
// done: the next row group, and the next file, reuse them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace rowhaul::parquet {

// Free chunks, shared by the arenas of every writer that is given the pool,
// on any thread. A chunk goes back to the system only with the pool.
class PageChunkPool {
 public:
  static constexpr size_t kChunkBytes = 2 << 20;  // one huge page on x86-64

  PageChunkPool() = default;
  ~PageChunkPool();
  PageChunkPool(const PageChunkPool&) = delete;
  PageChunkPool& operator=(const PageChunkPool&) = delete;

  // A chunk of kChunkBytes: a free one, else a new one. Running out of
  // memory is what it is for operator new.
  char* Take();
  // Takes back a chunk that Take gave.
  void Give(char* chunk);
  // The chunks this pool has made, free or not.
  size_t chunks_made() const;

 private:
  mutable std::mutex mutex_;
  std::vector<char*> free_chunks_;  // guarded by mutex_
  size_t chunks_made_ = 0;          // guarded by mutex_
};

// Hands out page bytes from pool chunks, for one thread at a time. A page
// larger than a chunk gets memory of its own, which Reset frees.
class PageArena {
 public:
  // `pool` must outlive the arena; without one the arena keeps its own.
  explicit PageArena(PageChunkPool* pool = nullptr);
  ~PageArena() { Reset(); }
  PageArena(PageArena&& other) noexcept;
  PageArena& operator=(PageArena&& other) noexcept;

  // `size` bytes, valid until Reset.
  std::span<char> Allocate(size_t size);
  // Gives every chunk back to the pool; the bytes handed out are gone.
  void Reset();

 private:
  std::unique_ptr<PageChunkPool> own_pool_;  // when made without a pool
  PageChunkPool* pool_;
  std::vector<char*> chunks_;  // the last one is being filled
  size_t used_in_last_chunk_ = 0;
  std::vector<std::unique_ptr<char[]>> large_pages_;
};

}  // namespace rowhaul::parquet
