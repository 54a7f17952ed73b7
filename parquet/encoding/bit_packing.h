// Bit packing as Parquet's RLE/bit-packing hybrid and DELTA_BINARY_PACKED
// store it: values of `width` bits, back to back, least significant bit
// first, with no gap between one value and the next.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "base/little_endian.h"

namespace rowhaul::parquet {

// The fewest bits that hold `value`: 0 for 0, 64 for the top bit set.
inline int BitWidth(uint64_t value) { return static_cast<int>(std::bit_width(value)); }

// Appends values of one width (0 to 64) to a byte string; Finish writes the
// last partial byte. Bits of a value above `width` are ignored.
class BitPacker {
 public:
  BitPacker(int width, std::string* out)
      : width_(width), mask_(width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1), out_(out) {}

  void Put(uint64_t value) {
    if (width_ == 0) return;
    value &= mask_;
    pending_ |= value << filled_;
    if (filled_ + width_ < 64) {
      filled_ += width_;
      return;
    }
    AppendLittleEndian(pending_, out_);
    const int taken = 64 - filled_;  // bits of `value` already written
    pending_ = taken == 64 ? 0 : value >> taken;
    filled_ = filled_ + width_ - 64;
  }

  void Finish() {
    char bytes[sizeof pending_];
    StoreLittleEndian(pending_, bytes);
    out_->append(bytes, static_cast<size_t>(filled_ + 7) / 8);
    pending_ = 0;
    filled_ = 0;
  }

 private:
  int width_;
  uint64_t mask_;
  std::string* out_;
  uint64_t pending_ = 0;  // bits not yet written, the lowest first
  int filled_ = 0;        // how many bits of pending_ are in use (< 64)
};

// Appends the unsigned LEB128 form of `value`.
inline void AppendVarint(uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Zigzag: small magnitudes of either sign become small unsigned numbers.
inline uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

}  // namespace rowhaul::parquet
