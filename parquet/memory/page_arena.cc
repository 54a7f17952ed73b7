/*
 * Carves page buffers out of fixed-size chunks that circulate between a pool and its arenas. An
 * arena takes a chunk when its current one cannot hold the next page, and Reset returns them all
 * for reuse. The pool's mutex guards only the free list and the counter; an arena's own state has
 * no lock.
 */
#include "parquet/memory/page_arena.h"

#include <utility>

#include "base/huge_page_allocator.h"

namespace rowhaul::parquet {

PageChunkPool::~PageChunkPool() {
  // Every arena has given its chunks back by now.
  for (char* chunk : free_chunks_) FreeHugePageBlock(chunk, kChunkBytes);
}

char* PageChunkPool::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!free_chunks_.empty()) {
      char* chunk = free_chunks_.back();
      free_chunks_.pop_back();
      return chunk;
    }
    // Counted under the lock, but allocated after it is released, so other threads need not wait
    // for the allocation.
    ++chunks_made_;
  }
  // A huge page of its own: one fault instead of 512.
  return static_cast<char*>(AllocateHugePageBlock(kChunkBytes));
}

void PageChunkPool::Give(char* chunk) {
  std::lock_guard lock(mutex_);
  free_chunks_.push_back(chunk);
}

size_t PageChunkPool::chunks_made() const {
  std::lock_guard lock(mutex_);
  return chunks_made_;
}

PageArena::PageArena(PageChunkPool* pool)
    : own_pool_(pool == nullptr ? std::make_unique<PageChunkPool>() : nullptr),
      pool_(pool == nullptr ? own_pool_.get() : pool) {}

// Moving own_pool_ leaves the pool object where it is, so the copied pool_ still points to it.
PageArena::PageArena(PageArena&& other) noexcept
    : own_pool_(std::move(other.own_pool_)),
      pool_(other.pool_),
      chunks_(std::exchange(other.chunks_, {})),
      used_in_last_chunk_(other.used_in_last_chunk_),
      large_pages_(std::exchange(other.large_pages_, {})) {}

PageArena& PageArena::operator=(PageArena&& other) noexcept {
  if (this == &other) return *this;
  // Must come before own_pool_ is replaced, which may destroy the pool these chunks belong to.
  Reset();
  own_pool_ = std::move(other.own_pool_);
  pool_ = other.pool_;
  chunks_ = std::exchange(other.chunks_, {});
  used_in_last_chunk_ = other.used_in_last_chunk_;
  large_pages_ = std::exchange(other.large_pages_, {});
  return *this;
}

std::span<char> PageArena::Allocate(size_t size) {
  if (size > PageChunkPool::kChunkBytes) {
    large_pages_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return {large_pages_.back().get(), size};
  }
  // A page never spans chunks; the end of a chunk too short for it is left.
  if (chunks_.empty() || PageChunkPool::kChunkBytes - used_in_last_chunk_ < size) {
    // With 1.5 MiB of a 2 MiB chunk used, a 1 MiB page starts a new chunk.
    chunks_.push_back(pool_->Take());
    used_in_last_chunk_ = 0;
  }
  const std::span<char> bytes(chunks_.back() + used_in_last_chunk_, size);
  used_in_last_chunk_ += size;
  return bytes;
}

void PageArena::Reset() {
  for (char* chunk : chunks_) pool_->Give(chunk);
  chunks_.clear();
  used_in_last_chunk_ = 0;
  large_pages_.clear();
}

}  // namespace rowhaul::parquet
