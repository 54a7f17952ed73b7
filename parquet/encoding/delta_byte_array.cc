#include "parquet/encoding/delta_byte_array.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parquet/encoding/delta_binary_packed.h"

namespace rowhaul::parquet {
namespace {

// Lengths are INT32 in both encodings; a page never holds a value of 2 GiB.
void AppendLengths(std::span<const std::string_view> values, std::string* out) {
  std::vector<int32_t> lengths;
  lengths.reserve(values.size());
  for (std::string_view value : values)
    lengths.push_back(static_cast<int32_t>(value.size()));
  AppendDeltaBinaryPacked(lengths, out);
}

// How many leading bytes `a` and `b` share. Eight bytes are compared at a
// time: keys and timestamps share most of their bytes with the one before.
size_t SharedPrefix(std::string_view a, std::string_view b) {
  const size_t limit = std::min(a.size(), b.size());
  size_t shared = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; shared + sizeof(uint64_t) <= limit; shared += sizeof(uint64_t)) {
      uint64_t a_word = 0;
      uint64_t b_word = 0;
      std::memcpy(&a_word, a.data() + shared, sizeof a_word);
      std::memcpy(&b_word, b.data() + shared, sizeof b_word);
      // The lowest differing bit lies in the first differing byte.
      if (a_word != b_word) return shared + std::countr_zero(a_word ^ b_word) / 8;
    }
  }
  while (shared < limit && a[shared] == b[shared]) ++shared;
  return shared;
}

}  // namespace

void AppendDeltaLengthByteArray(std::span<const std::string_view> values,
                                std::string* out) {
  AppendLengths(values, out);
  size_t total = 0;
  for (std::string_view value : values) total += value.size();
  out->reserve(out->size() + total);
  for (std::string_view value : values) out->append(value);
}

// The prefix lengths, then the suffixes as DELTA_LENGTH_BYTE_ARRAY: their
// lengths, then their bytes.
void AppendDeltaByteArray(std::span<const std::string_view> values, std::string* out) {
  std::vector<int32_t> prefixes;
  std::vector<int32_t> suffix_lengths;
  prefixes.reserve(values.size());
  suffix_lengths.reserve(values.size());
  size_t suffix_bytes = 0;
  std::string_view previous;
  for (std::string_view value : values) {
    const size_t prefix = SharedPrefix(previous, value);
    prefixes.push_back(static_cast<int32_t>(prefix));
    suffix_lengths.push_back(static_cast<int32_t>(value.size() - prefix));
    suffix_bytes += value.size() - prefix;
    previous = value;
  }
  AppendDeltaBinaryPacked(prefixes, out);
  AppendDeltaBinaryPacked(suffix_lengths, out);
  out->reserve(out->size() + suffix_bytes);
  for (size_t index = 0; index < values.size(); ++index) {
    out->append(values[index].substr(static_cast<size_t>(prefixes[index])));
  }
}

}  // namespace rowhaul::parquet
