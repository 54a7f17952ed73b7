// Byte strings stored back to back in one buffer, with the end offset of
// each: a string costs no allocation of its own, and the index of a string
// is its position. Both buffers grow to megabytes in a row buffer and are
// kept from one flush to the next, so they live on huge pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/huge_page_allocator.h"

namespace rowhaul::parquet {

class StringArena {
 public:
  void Append(std::string_view value) {
    bytes_.append(value);
    ends_.push_back(bytes_.size());
  }

  // Takes back the last string.
  void PopBack() {
    ends_.pop_back();
    bytes_.resize(ends_.empty() ? 0 : ends_.back());
  }

  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t index) const {
    const uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
  }

  // The length of all strings together.
  uint64_t total_length() const { return bytes_.size(); }
  // The storage allocated for them, which may be more.
  uint64_t reserved_bytes() const {
    return bytes_.capacity() + ends_.capacity() * sizeof(uint64_t);
  }

  // Empties the arena but keeps its storage for the next strings.
  void Clear() {
    bytes_.clear();
    ends_.clear();
  }
  // Empties the arena and gives its storage back.
  void Release() {
    HugePageString().swap(bytes_);
    HugePageVector<uint64_t>().swap(ends_);
  }

 private:
  HugePageString bytes_;
  HugePageVector<uint64_t> ends_;
};

}  // namespace rowhaul::parquet
