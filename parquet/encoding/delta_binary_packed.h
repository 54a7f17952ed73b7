// DELTA_BINARY_PACKED: integers as their first value and the differences
// between neighbours, in blocks of 128 differences whose smallest
// difference is stored once and the rest bit-packed above it, in four
// miniblocks of 32 with a bit width each. Sorted keys, counters and
// timestamps so cost a few bits a value. Differences wrap around in the
// value's own width, so INT32 values never need more than 32 bits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rowhaul::parquet {

void AppendDeltaBinaryPacked(std::span<const int32_t> values, std::string* out);
void AppendDeltaBinaryPacked(std::span<const int64_t> values, std::string* out);

}  // namespace rowhaul::parquet
