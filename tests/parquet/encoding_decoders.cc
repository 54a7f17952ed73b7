/*
 * Turns encoded bytes back into values through Reader, which moves forward over a view and throws
 * instead of reading past its end. DecodeHybrid reads runs until it has the requested count, and
 * DecodeDelta serves both integer widths. The string decoders build on these: DecodeDeltaByteArray
 * reads its prefix lengths, then passes the remaining bytes to DecodeDeltaLengthByteArray, which
 * reads lengths the same way and cuts the strings from what follows. The consumed count of one
 * stage is where the next one starts.
 */
#include "tests/parquet/encoding_decoders.h"

#include <stdexcept>

namespace rowhaul::parquet::testing {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  uint8_t Byte() {
    if (position_ >= bytes_.size()) throw std::runtime_error("read past the end");
    return static_cast<uint8_t>(bytes_[position_++]);
  }
  // Seven bits come from each byte, lowest first, and a set high bit means that more follow. D8 04
  // gives 0x58 + (4 << 7) = 600.
  uint64_t Varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t byte = Byte();
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw std::runtime_error("varint longer than 10 bytes");
  }
  int64_t ZigZagVarint() {
    const uint64_t raw = Varint();
    // The low bit holds the sign, so raw 0, 1, 2, 3 stand for 0, -1, 1, -2. For raw 3 this is 1 ^
    // -1 = -2.
    return static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
  }
  // `count` values of `width` bits, least significant bit first; takes
  // whole bytes.
  std::vector<uint64_t> Packed(size_t count, int width) {
    const size_t total_bits = count * static_cast<size_t>(width);
    const size_t length = (total_bits + 7) / 8;
    if (position_ + length > bytes_.size()) throw std::runtime_error("packed past the end");
    std::vector<uint64_t> values(count, 0);
    // At width 0 there are no bits, so the loop that divides by the width is not entered, and the
    // values stay 0 without using a byte.
    for (size_t bit = 0; bit < total_bits; ++bit) {
      const uint8_t byte = static_cast<uint8_t>(bytes_[position_ + bit / 8]);
      if ((byte >> (bit % 8)) & 1) {
        // At width 3, bit 10 of the stream is bit 2 of byte 1 and becomes bit 1 of value 3.
        values[bit / static_cast<size_t>(width)] |= uint64_t{1} << (bit % static_cast<size_t>(width));
      }
    }
    position_ += length;
    return values;
  }
  std::string_view Take(size_t length) {
    if (position_ + length > bytes_.size()) throw std::runtime_error("bytes past the end");
    const std::string_view taken = bytes_.substr(position_, length);
    position_ += length;
    return taken;
  }
  size_t position() const { return position_; }
  std::string_view rest() const { return bytes_.substr(position_); }

 private:
  // Only a view is held, so the caller's bytes must outlive the reader and the views that Take
  // returns.
  std::string_view bytes_;
  size_t position_ = 0;
};

// The header gives the block size, the miniblocks in a block, the total and the first value. Each
// block then holds its smallest delta, one width byte for each miniblock and the packed amounts
// above that delta, so a value is previous + min_delta + packed.
template <typename T>
std::vector<T> DecodeDelta(std::string_view bytes, size_t* consumed) {
  using Unsigned = std::make_unsigned_t<T>;
  Reader reader(bytes);
  const uint64_t block_size = reader.Varint();
  const uint64_t miniblocks = reader.Varint();
  const uint64_t total = reader.Varint();
  // The test for zero miniblocks must come before the division by them. A block of 128 in 4
  // miniblocks passes with 32 values each.
  if (block_size == 0 || block_size % 128 != 0 || miniblocks == 0 ||
      (block_size / miniblocks) % 32 != 0) {
    throw std::runtime_error("bad block layout");
  }
  std::vector<T> values;
  // The first value is read even for a total of 0. Sums are kept unsigned because they may wrap:
  // in 32 bits, 2147483647 plus a delta of 1 has to give -2147483648, which would be undefined in
  // signed arithmetic.
  Unsigned previous = static_cast<Unsigned>(reader.ZigZagVarint());
  if (total > 0) values.push_back(static_cast<T>(previous));
  const size_t per_miniblock = block_size / miniblocks;
  while (values.size() < total) {
    const auto min_delta = static_cast<Unsigned>(reader.ZigZagVarint());
    std::vector<int> widths;
    // The width bytes of the whole block come first, also those of miniblocks left without values.
    // For those the loop below reads no data and checks no width.
    for (uint64_t i = 0; i < miniblocks; ++i) widths.push_back(reader.Byte());
    for (uint64_t i = 0; i < miniblocks && values.size() < total; ++i) {
      if (widths[i] > static_cast<int>(8 * sizeof(T))) throw std::runtime_error("width too large");
      for (uint64_t packed : reader.Packed(per_miniblock, widths[i])) {
        // Packed has already stepped over the whole miniblock, so the padding after the last value
        // is dropped here but still counts as consumed.
        if (values.size() == total) break;
        previous = static_cast<Unsigned>(previous + min_delta + static_cast<Unsigned>(packed));
        values.push_back(static_cast<T>(previous));
      }
    }
  }
  if (consumed != nullptr) *consumed = reader.position();
  return values;
}

}  // namespace

std::vector<uint32_t> DecodeHybrid(std::string_view bytes, int bit_width, size_t count,
                                   size_t* consumed) {
  Reader reader(bytes);
  std::vector<uint32_t> values;
  while (values.size() < count) {
    const uint64_t header = reader.Varint();
    // The low bit selects the kind of run: header 3 is one packed group of eight values, header
    // 600 a value repeated 300 times.
    if (header & 1) {
      const size_t groups = header >> 1;
      if (groups == 0) throw std::runtime_error("empty bit-packed run");
      for (uint64_t value : reader.Packed(groups * 8, bit_width)) {
        // Groups are whole, so three values still fill a group of eight; the rest is padding and
        // is skipped.
        if (values.size() < count) values.push_back(static_cast<uint32_t>(value));
      }
    } else {
      const size_t run = header >> 1;
      if (run == 0) throw std::runtime_error("empty repeated run");
      uint32_t value = 0;
      // The repeated value takes the fewest whole bytes, lowest first: two at width 9 and none at
      // width 0, where it stays 0.
      for (int byte = 0; byte < (bit_width + 7) / 8; ++byte) {
        value |= static_cast<uint32_t>(reader.Byte()) << (8 * byte);
      }
      // A repeated run has no padding, so one that is longer than the values still wanted is an
      // error.
      if (run > count - values.size()) throw std::runtime_error("run past the count");
      values.insert(values.end(), run, value);
    }
  }
  if (consumed != nullptr) *consumed = reader.position();
  return values;
}

std::vector<int32_t> DecodeDeltaBinaryPacked32(std::string_view bytes, size_t* consumed) {
  return DecodeDelta<int32_t>(bytes, consumed);
}

std::vector<int64_t> DecodeDeltaBinaryPacked64(std::string_view bytes, size_t* consumed) {
  return DecodeDelta<int64_t>(bytes, consumed);
}

std::vector<std::string> DecodeDeltaLengthByteArray(std::string_view bytes, size_t* consumed) {
  size_t lengths_size = 0;
  const std::vector<int32_t> lengths = DecodeDeltaBinaryPacked32(bytes, &lengths_size);
  // The strings lie end to end behind all the lengths, with nothing between them.
  Reader reader(bytes.substr(lengths_size));
  std::vector<std::string> values;
  for (int32_t length : lengths) {
    if (length < 0) throw std::runtime_error("negative length");
    values.emplace_back(reader.Take(static_cast<size_t>(length)));
  }
  if (consumed != nullptr) *consumed = lengths_size + reader.position();
  return values;
}

std::vector<std::string> DecodeDeltaByteArray(std::string_view bytes, size_t* consumed) {
  size_t prefixes_size = 0;
  const std::vector<int32_t> prefixes = DecodeDeltaBinaryPacked32(bytes, &prefixes_size);
  size_t suffixes_size = 0;
  const std::vector<std::string> suffixes =
      DecodeDeltaLengthByteArray(bytes.substr(prefixes_size), &suffixes_size);
  if (prefixes.size() != suffixes.size()) throw std::runtime_error("prefix count differs");
  std::vector<std::string> values;
  std::string previous;
  for (size_t i = 0; i < prefixes.size(); ++i) {
    // Before the first value previous is empty, so the first prefix length must be 0.
    if (prefixes[i] < 0 || static_cast<size_t>(prefixes[i]) > previous.size()) {
      throw std::runtime_error("prefix longer than the value before");
    }
    // Each value keeps the start of the one before it: after "apple", prefix 3 and suffix "ly"
    // give "apply".
    previous = previous.substr(0, static_cast<size_t>(prefixes[i])) + suffixes[i];
    values.push_back(previous);
  }
  if (consumed != nullptr) *consumed = prefixes_size + suffixes_size;
  return values;
}

}  // namespace rowhaul::parquet::testing
