#include "parquet/rle_encoder.h"

#include <cassert>

#include "base/little_endian.h"

namespace rowhaul::parquet {
namespace {

template <typename T>
void AppendRuns(std::span<const T> values, int byte_width, std::string* out) {
  size_t start = 0;
  while (start < values.size()) {
    const T value = values[start];
    size_t end = start + 1;
    while (end < values.size() && values[end] == value) ++end;
    AppendRleRun(value, end - start, byte_width, out);
    start = end;
  }
}

}  // namespace

void AppendRleRun(uint32_t value, uint64_t count, int byte_width,
                  std::string* out) {
  uint64_t header = count << 1;
  while (header >= 0x80) {
    out->push_back(static_cast<char>((header & 0x7F) | 0x80));
    header >>= 7;
  }
  out->push_back(static_cast<char>(header));
  assert(byte_width >= 0 && byte_width <= 4);
  char bytes[sizeof value];
  StoreLittleEndian(value, bytes);
  out->append(bytes, static_cast<size_t>(byte_width));
}

void AppendRleRuns(std::span<const uint32_t> values, int byte_width,
                   std::string* out) {
  AppendRuns(values, byte_width, out);
}

void AppendRleRuns(std::span<const uint8_t> values, int byte_width,
                   std::string* out) {
  AppendRuns(values, byte_width, out);
}

}  // namespace rowhaul::parquet
