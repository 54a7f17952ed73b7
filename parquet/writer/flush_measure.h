// What decides a writer's flushes: a running measure of the rows it
// buffers, which a layout chooses (LayoutPolicy::MakeFlushMeasure).
#pragma once

#include <cstdint>
#include <span>

#include "parquet/memory/field.h"

namespace rowhaul::parquet {

class FlushMeasure {
 public:
  virtual ~FlushMeasure() = default;

  // Counts `row`, just buffered after `buffered_rows` rows.
  virtual void Count(std::span<const Field> row, uint64_t buffered_rows) = 0;
  // Whether the buffered rows should flush.
  virtual bool reached_threshold() const = 0;
  // After a row (following `buffered_rows` rows) that the buffer keeps
  // without a flush.
  virtual void RowKept(uint64_t buffered_rows) = 0;
  // After a flush.
  virtual void Flushed() = 0;
  // The buffered rows' size as measured.
  virtual uint64_t buffered_bytes() const = 0;
  // What the buffered rows are expected to take in the file; by default
  // their measured size.
  virtual uint64_t expected_file_bytes() const { return buffered_bytes(); }
  // After rows measured at `buffered` bytes became `page_bytes` of pages.
  virtual void Converted(uint64_t /*buffered*/, uint64_t /*page_bytes*/) {}
  // Whether expected_file_bytes() rests on what rows became in the file,
  // rather than on their measured size alone.
  virtual bool expectation_settled() const { return true; }
};

}  // namespace rowhaul::parquet
