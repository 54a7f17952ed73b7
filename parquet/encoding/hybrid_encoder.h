// The RLE/bit-packing hybrid encoding at a chosen bit width: repeated-value
// runs where a value repeats at least eight times, bit-packed groups of
// eight values everywhere else. The compact layout writes dictionary
// indices and definition levels with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rowhaul::parquet {

// Appends `values`, each of at most `bit_width` (0 to 32) bits. The last
// bit-packed group is padded with zeros; a reader knows the count.
void AppendHybrid(std::span<const uint32_t> values, int bit_width, std::string* out);

// Appends definition levels of bit width 1: 1 for each non-zero entry of
// `defined`, 0 for each zero one.
void AppendHybridLevels(std::span<const uint8_t> defined, std::string* out);

}  // namespace rowhaul::parquet
