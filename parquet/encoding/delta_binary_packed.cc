/*
 * Encodes integers as a header followed by blocks of bit-packed differences. AppendValues writes
 * the header, then fills a stack buffer with up to 128 wrapped differences at a time and hands
 * each batch to AppendBlock. That appends the smallest difference, the four bit widths and the
 * packed offsets, in that order, so the widths are worked out in a pass of their own before any
 * packing. The two public overloads differ only in value width.
 */
#include "parquet/encoding/delta_binary_packed.h"

#include <algorithm>
#include <type_traits>

#include "parquet/encoding/bit_packing.h"

namespace rowhaul::parquet {
namespace {

constexpr size_t kBlockSize = 128;
constexpr size_t kMiniblocks = 4;
constexpr size_t kMiniblockSize = kBlockSize / kMiniblocks;

// One block of up to 128 differences, already wrapped to the unsigned type
// of the values' width.
template <typename Unsigned>
void AppendBlock(std::span<const Unsigned> deltas, std::string* out) {
  using Signed = std::make_signed_t<Unsigned>;
  // Compared as signed, so a falling sequence gets a negative minimum. `deltas` must not be empty;
  // the loop in AppendValues ensures that.
  Signed min_delta = static_cast<Signed>(deltas[0]);
  for (Unsigned delta : deltas) min_delta = std::min(min_delta, static_cast<Signed>(delta));
  AppendVarint(ZigZag(min_delta), out);
  const auto base = static_cast<Unsigned>(min_delta);

  int widths[kMiniblocks] = {};
  const size_t used_miniblocks = (deltas.size() + kMiniblockSize - 1) / kMiniblockSize;
  for (size_t miniblock = 0; miniblock < used_miniblocks; ++miniblock) {
    Unsigned all_bits = 0;
    const size_t end = std::min(deltas.size(), (miniblock + 1) * kMiniblockSize);
    for (size_t index = miniblock * kMiniblockSize; index < end; ++index) {
      // Offsets from the minimum are never negative, and OR-ing them keeps the highest bit any of
      // them needs: differences 5, -2 and 1 have base -2 and offsets 7, 0 and 3, so 3 bits.
      all_bits |= static_cast<Unsigned>(deltas[index] - base);
    }
    widths[miniblock] = BitWidth(all_bits);
  }
  // Miniblocks past the last difference keep width 0 and take no bytes.
  for (int width : widths) out->push_back(static_cast<char>(width));
  for (size_t miniblock = 0; miniblock < used_miniblocks; ++miniblock) {
    BitPacker packer(widths[miniblock], out);
    for (size_t slot = 0; slot < kMiniblockSize; ++slot) {
      const size_t index = miniblock * kMiniblockSize + slot;
      // The last miniblock is padded to its full 32 values.
      packer.Put(index < deltas.size() ? static_cast<Unsigned>(deltas[index] - base) : 0);
    }
    packer.Finish();
  }
}

template <typename T>
void AppendValues(std::span<const T> values, std::string* out) {
  using Unsigned = std::make_unsigned_t<T>;
  AppendVarint(kBlockSize, out);
  AppendVarint(kMiniblocks, out);
  AppendVarint(values.size(), out);
  AppendVarint(ZigZag(values.empty() ? 0 : values[0]), out);
  Unsigned deltas[kBlockSize];
  // Starts at 1 because the header already holds values[0]; with no value or just one, no block
  // follows.
  for (size_t first = 1; first < values.size(); first += kBlockSize) {
    const size_t count = std::min(kBlockSize, values.size() - first);
    for (size_t index = 0; index < count; ++index) {
      deltas[index] = static_cast<Unsigned>(static_cast<Unsigned>(values[first + index]) -
                                            static_cast<Unsigned>(values[first + index - 1]));
    }
    AppendBlock<Unsigned>(std::span<const Unsigned>(deltas, count), out);
  }
}

}  // namespace

void AppendDeltaBinaryPacked(std::span<const int32_t> values, std::string* out) {
  AppendValues(values, out);
}

void AppendDeltaBinaryPacked(std::span<const int64_t> values, std::string* out) {
  AppendValues(values, out);
}

}  // namespace rowhaul::parquet
