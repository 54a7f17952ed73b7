// The distinct values of one dictionary leaf in one row group, in order of
// first insertion, with a lookup from value bytes to index. Values live in
// the dictionary's own arena, so lookups never allocate per value.
//
// A dictionary is bounded: when a page's values could take its dictionary
// page past kDictionaryPageLimit it is marked full, and the leaf's remaining
// pages in the row group are PLAIN-encoded. Columns of (nearly) unique values
// thus stop paying for lookups, and no dictionary page grows past the limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parquet/memory/string_arena.h"

namespace rowhaul::parquet {

inline constexpr uint64_t kDictionaryPageLimit = 1 << 20;

class ColumnDictionary {
 public:
  ColumnDictionary();

  // The index of `value`, appending it first when it is new.
  uint32_t IndexOf(std::string_view value);
  // The same, except that a new value is appended only while page_body_bytes
  // stays within `page_body_limit`; none when it would pass it.
  std::optional<uint32_t> IndexWithin(std::string_view value, uint64_t page_body_limit);

  // Whether `value` is in the dictionary; adds nothing.
  bool Contains(std::string_view value) const;

  size_t size() const { return values_.size(); }
  bool full() const { return full_; }
  void MarkFull() { full_ = true; }
  // The PLAIN body of the dictionary page: each value with a 4-byte length.
  uint64_t page_body_bytes() const { return values_.total_length() + 4 * values_.size(); }
  // Memory the dictionary holds, lookup table included.
  uint64_t held_bytes() const {
    return values_.reserved_bytes() +
           slots_.capacity() * (sizeof(uint32_t) + sizeof(uint64_t));
  }
  std::string_view value(size_t index) const { return values_[index]; }

 private:
  static uint64_t Hash(std::string_view value);
  // The slot that holds `value`, or the empty slot where it belongs.
  uint64_t FindSlot(std::string_view value, uint64_t hash) const;
  uint32_t Insert(std::string_view value, uint64_t hash, uint64_t slot);
  void Grow();

  StringArena values_;
  // Open addressing: slot holds index + 1 (0 = empty) and the hash beside it.
  std::vector<uint32_t> slots_;
  std::vector<uint64_t> slot_hashes_;
  uint64_t mask_ = 0;
  bool full_ = false;
};

}  // namespace rowhaul::parquet
