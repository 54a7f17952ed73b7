// Row lengths for the writer's buffer estimate: the length the row would
// have as a JSON object of quoted strings, computed without building it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "parquet/file/file_schema.h"
#include "parquet/memory/field.h"

namespace rowhaul::parquet {

// The length of `text` as a JSON string literal with HTML-safe escaping:
// 2 for the quotes; 2 per '"', '\\', LF, CR, TAB; 6 per other control byte,
// '<', '>', '&', U+2028/U+2029 (for its three bytes) and byte of invalid
// UTF-8; 1 per other byte.
uint64_t QuotedLength(std::string_view text);

// The length of {"name":"value",...} for `row`, each field counted as the
// column text it stands for: a NULL as null, a repaired byte string by its
// original bytes, a typed number of a text leaf by its text. A value of a
// PLAIN leaf counts as its PLAIN width plus the quotes: escaping costs would
// price binary numbers and byte strings several times over.
// `quoted_names_length` is the sum of QuotedLength over the column names.
uint64_t RowTextLength(std::span<const Field> row, std::span<const LeafColumn> leaves,
                       uint64_t quoted_names_length);

// The estimated size of the rows a writer buffers, which decides its flushes.
// Each row counts as the estimated length of a row, which a sampled row
// moves halfway to its own length. Rows are sampled ever more rarely as the
// buffer fills: after a row, the next sample is due halfway to the row at
// which the buffer would reach the threshold.
class BufferEstimate {
 public:
  // `leaves` must outlive the estimate.
  BufferEstimate(std::span<const LeafColumn> leaves, uint64_t flush_threshold);

  // Counts `row`, which follows `buffered_rows` rows in the buffer.
  void Count(std::span<const Field> row, uint64_t buffered_rows) {
    if (buffered_rows >= next_sample_row_) Sample(row);
    buffered_bytes_ += row_length_;
  }
  bool reached_threshold() const { return buffered_bytes_ >= flush_threshold_; }
  // After a row that left the buffer below the threshold.
  void ScheduleSample(uint64_t buffered_rows) {
    const uint64_t rows_to_threshold =
        (flush_threshold_ - buffered_bytes_ + row_length_ - 1) / row_length_;
    next_sample_row_ = buffered_rows + rows_to_threshold / 2;
  }
  // After a flush. Only the bytes start again from zero: the row number at
  // which the next sample is due carries over.
  void Flushed() { buffered_bytes_ = 0; }

  uint64_t buffered_bytes() const { return buffered_bytes_; }

 private:
  void Sample(std::span<const Field> row);

  std::span<const LeafColumn> leaves_;
  uint64_t quoted_names_length_ = 0;
  uint64_t flush_threshold_;
  uint64_t row_length_ = 0;      // the estimated length of one row
  uint64_t buffered_bytes_ = 0;  // the estimate for the buffered rows
  uint64_t next_sample_row_ = 0;
};

}  // namespace rowhaul::parquet
