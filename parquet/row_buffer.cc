#include "parquet/row_buffer.h"

namespace rowhaul::parquet {

void RowBuffer::Append(std::span<const Field> row) {
  ++rows_;
  for (const Field& field : row) {
    if (!field.is_null) bytes_.append(field.bytes);
    ends_.push_back(bytes_.size());
    nulls_.push_back(field.is_null ? 1 : 0);
  }
}

void RowBuffer::Clear(uint64_t keep_bytes) {
  rows_ = 0;
  bytes_.clear();
  ends_.clear();
  nulls_.clear();
  if (bytes_.capacity() > keep_bytes) std::string().swap(bytes_);
  if (ends_.capacity() * sizeof(uint64_t) > keep_bytes) {
    std::vector<uint64_t>().swap(ends_);
    std::vector<uint8_t>().swap(nulls_);
  }
}

}  // namespace rowhaul::parquet
