#include "parquet/encoding/hybrid_encoder.h"

#include <cassert>

#include "base/little_endian.h"
#include "parquet/encoding/bit_packing.h"

namespace rowhaul::parquet {
namespace {

// Shorter runs cost less bit-packed than as a run of their own.
constexpr size_t kMinRepeatedRun = 8;
constexpr size_t kGroupSize = 8;

template <typename T, typename ValueOf>
class HybridWriter {
 public:
  HybridWriter(std::span<const T> entries, int bit_width, ValueOf value_of, std::string* out)
      : entries_(entries), bit_width_(bit_width), value_of_(value_of), out_(out) {}

  // Values that do not form a run long enough are gathered as literals,
  // which are bit-packed in groups of eight. Before a long run, the
  // literals are completed to a whole group with values of the run itself,
  // so that only the very last group is ever padded.
  void Write() {
    size_t start = 0;
    while (start < entries_.size()) {
      const uint32_t value = value_of_(entries_[start]);
      size_t end = start + 1;
      while (end < entries_.size() && value_of_(entries_[end]) == value) ++end;
      size_t run = end - start;
      if (run >= kMinRepeatedRun && literal_count_ % kGroupSize != 0) {
        const size_t fill = kGroupSize - literal_count_ % kGroupSize;
        literal_count_ += fill;
        run -= fill;
      }
      if (run >= kMinRepeatedRun) {
        FlushLiterals();
        AppendRepeatedRun(value, run);
        literal_start_ = end;
      } else {
        literal_count_ += run;
      }
      start = end;
    }
    FlushLiterals();
  }

 private:
  void AppendRepeatedRun(uint32_t value, size_t count) {
    AppendVarint(static_cast<uint64_t>(count) << 1, out_);
    char bytes[sizeof value];
    StoreLittleEndian(value, bytes);
    out_->append(bytes, static_cast<size_t>(bit_width_ + 7) / 8);
  }

  void FlushLiterals() {
    if (literal_count_ == 0) return;
    const size_t groups = (literal_count_ + kGroupSize - 1) / kGroupSize;
    AppendVarint((static_cast<uint64_t>(groups) << 1) | 1, out_);
    BitPacker packer(bit_width_, out_);
    for (size_t index = 0; index < groups * kGroupSize; ++index) {
      packer.Put(index < literal_count_ ? value_of_(entries_[literal_start_ + index]) : 0);
    }
    packer.Finish();
    literal_start_ += literal_count_;
    literal_count_ = 0;
  }

  std::span<const T> entries_;
  int bit_width_;
  ValueOf value_of_;
  std::string* out_;
  size_t literal_start_ = 0;  // the literals are entries_[literal_start_, + count)
  size_t literal_count_ = 0;
};

template <typename T, typename ValueOf>
void WriteHybrid(std::span<const T> entries, int bit_width, ValueOf value_of,
                 std::string* out) {
  HybridWriter<T, ValueOf>(entries, bit_width, value_of, out).Write();
}

}  // namespace

void AppendHybrid(std::span<const uint32_t> values, int bit_width, std::string* out) {
  assert(bit_width >= 0 && bit_width <= 32);
  WriteHybrid(values, bit_width, [](uint32_t value) { return value; }, out);
}

void AppendHybridLevels(std::span<const uint8_t> defined, std::string* out) {
  WriteHybrid(defined, 1, [](uint8_t entry) { return entry != 0 ? 1u : 0u; }, out);
}

}  // namespace rowhaul::parquet
