// Decoders for the encodings the compact layout writes, for tests only:
// written from the format's description, bit by bit, without sharing any
// code with the encoders. Malformed input throws std::runtime_error, which
// fails the test that decodes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rowhaul::parquet::testing {

// Reads `count` values of `bit_width` bits in the RLE/bit-packing hybrid
// from the start of `bytes`; *consumed (if given) gets the bytes read.
std::vector<uint32_t> DecodeHybrid(std::string_view bytes, int bit_width, size_t count,
                                   size_t* consumed = nullptr);

std::vector<int32_t> DecodeDeltaBinaryPacked32(std::string_view bytes,
                                               size_t* consumed = nullptr);
std::vector<int64_t> DecodeDeltaBinaryPacked64(std::string_view bytes,
                                               size_t* consumed = nullptr);

std::vector<std::string> DecodeDeltaLengthByteArray(std::string_view bytes,
                                                    size_t* consumed = nullptr);
std::vector<std::string> DecodeDeltaByteArray(std::string_view bytes,
                                              size_t* consumed = nullptr);

}  // namespace rowhaul::parquet::testing
