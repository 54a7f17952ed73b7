// An allocator for buffers that grow to many megabytes and are reused:
// blocks of 2 MiB and more are mappings of their own, aligned to 2 MiB and
// marked for transparent huge pages, so that filling one takes a page fault
// per 2 MiB instead of one per 4 KiB; smaller blocks come from operator new.
// A kernel without transparent huge pages maps small pages, which is fine.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace rowhaul {

// Like operator new: when memory runs out the installed new-handler runs, and
// std::bad_alloc is thrown only when there is none.
void* AllocateHugePageBlock(size_t bytes);
void FreeHugePageBlock(void* block, size_t bytes) noexcept;

template <typename T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T*>(AllocateHugePageBlock(count * sizeof(T)));
  }
  void deallocate(T* block, size_t count) noexcept {
    FreeHugePageBlock(block, count * sizeof(T));
  }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) {
    return true;
  }
};

template <typename T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;
using HugePageString =
    std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

}  // namespace rowhaul
