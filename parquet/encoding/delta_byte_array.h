// The two delta encodings of byte strings. DELTA_LENGTH_BYTE_ARRAY stores
// all lengths first (DELTA_BINARY_PACKED), then all bytes back to back, so
// a codec sees the texts without lengths between them. DELTA_BYTE_ARRAY
// also stores how many leading bytes each value shares with the one before
// it, and only the rest of each value: sorted keys, paths and URLs shrink.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rowhaul::parquet {

void AppendDeltaLengthByteArray(std::span<const std::string_view> values, std::string* out);
void AppendDeltaByteArray(std::span<const std::string_view> values, std::string* out);

}  // namespace rowhaul::parquet
