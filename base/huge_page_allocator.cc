#include "base/huge_page_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <new>

namespace rowhaul {
namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t RoundUpToHugePages(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Maps `size` bytes (a multiple of the huge page) starting on a huge-page
// boundary, or returns nullptr. Maps a huge page more than needed and unmaps
// what lies outside the aligned part.
void* MapAligned(size_t size) {
  void* mapped = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = RoundUpToHugePages(start);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + size + kHugePageBytes;
  if (end > aligned + size)
    ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateHugePageBlock(size_t bytes) {
  if (bytes < kHugePageBytes) return ::operator new(bytes);
  // Sizes this close to the top would wrap when rounded up: never mappable.
  const bool mappable = bytes <= std::numeric_limits<size_t>::max() - 2 * kHugePageBytes;
  // A failed mapping is handled as operator new handles a failed allocation:
  // the installed new-handler runs (the tool's ends the run with its
  // out-of-memory stop) and may free memory for another try; only without
  // one does std::bad_alloc leave here.
  while (true) {
    if (void* block = mappable ? MapAligned(RoundUpToHugePages(bytes)) : nullptr)
      return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void FreeHugePageBlock(void* block, size_t bytes) noexcept {
  if (bytes < kHugePageBytes) return ::operator delete(block);
  ::munmap(block, RoundUpToHugePages(bytes));
}

}  // namespace rowhaul
