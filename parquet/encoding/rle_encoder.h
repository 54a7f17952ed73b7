// The RLE/bit-packing hybrid encoding, written with repeated-value runs only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rowhaul::parquet {

// Appends `values` as runs of consecutive equal values.
void AppendRleRuns(std::span<const uint32_t> values, int byte_width,
                   std::string* out);

// Appends definition levels of bit width 1 as runs: 1 for each non-zero
// entry of `defined`, 0 for each zero one.
void AppendDefinitionLevels(std::span<const uint8_t> defined, std::string* out);

}  // namespace rowhaul::parquet
