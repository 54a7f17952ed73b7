// Buffered rows not yet converted: every value's bytes back to back in one
// arena, an end offset and a null flag per cell (row * width + leaf). The
// storage is reused from one flush to the next.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parquet/string_arena.h"
#include "parquet/writer.h"

namespace rowhaul::parquet {

class RowBuffer {
 public:
  explicit RowBuffer(size_t width) : width_(width) {}

  void Append(std::span<const Field> row);
  // Empties the buffer; storage beyond `keep_bytes` is given back, so one
  // flush of huge values does not keep its memory for the rest of the file.
  void Clear(uint64_t keep_bytes);

  // The bytes the buffered rows really take: values, offsets and flags.
  uint64_t held_bytes() const { return cells_.used_bytes() + nulls_.size(); }

  size_t width() const { return width_; }
  size_t num_rows() const { return width_ == 0 ? rows_ : nulls_.size() / width_; }
  bool is_null(size_t row, size_t leaf) const {
    return nulls_[row * width_ + leaf] != 0;
  }
  std::string_view value(size_t row, size_t leaf) const {
    return cells_[row * width_ + leaf];
  }

 private:
  size_t width_;
  size_t rows_ = 0;  // only counted for a schema without leaves
  StringArena cells_;  // a NULL cell holds the empty string
  std::vector<uint8_t> nulls_;
};

}  // namespace rowhaul::parquet
