/*
 * Splits the input into the longest runs of equal values and appends each as a count header and
 * the value's low bytes. AppendRuns finds the runs through `value_of`, so integers and level bytes
 * share one loop, and AppendRleRun writes them. Empty input appends nothing.
 */
#include "parquet/encoding/rle_encoder.h"

#include <cassert>

#include "base/little_endian.h"

namespace rowhaul::parquet {
namespace {

// One run: the LEB128 varint of 2 * count, then `value` in `byte_width`
// little-endian bytes.
void AppendRleRun(uint32_t value, uint64_t count, int byte_width,
                  std::string* out) {
  // The low bit stays 0, which marks a repeated run in the hybrid encoding. A count of 100 gives
  // 200, written as 0xC8 0x01.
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

// Runs of consecutive entries that `value_of` gives the same value.
template <typename T, typename ValueOf>
void AppendRuns(std::span<const T> entries, int byte_width, ValueOf value_of,
                std::string* out) {
  size_t start = 0;
  while (start < entries.size()) {
    const uint32_t value = value_of(entries[start]);
    size_t end = start + 1;
    while (end < entries.size() && value_of(entries[end]) == value) ++end;
    AppendRleRun(value, end - start, byte_width, out);
    start = end;
  }
}

}  // namespace

void AppendRleRuns(std::span<const uint32_t> values, int byte_width,
                   std::string* out) {
  AppendRuns(values, byte_width, [](uint32_t value) { return value; }, out);
}

void AppendDefinitionLevels(std::span<const uint8_t> defined, std::string* out) {
  // Runs are compared after the mapping to 0 or 1, so neighbouring entries 1 and 2 join one run.
  AppendRuns(defined, 1, [](uint8_t entry) { return entry != 0 ? 1u : 0u; }, out);
}

}  // namespace rowhaul::parquet
