#include "parquet/encoding/compact_chunk.h"

#include <optional>
#include <type_traits>

#include "parquet/encoding/bit_packing.h"
#include "parquet/encoding/delta_binary_packed.h"
#include "parquet/encoding/delta_byte_array.h"
#include "parquet/encoding/hybrid_encoder.h"
#include "parquet/encoding/plain_encoding.h"

namespace rowhaul::parquet {

Encoding CompactChunk::AppendValues(std::span<const int32_t> values, CompactScratch* scratch,
                                    std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const int64_t> values, CompactScratch* scratch,
                                    std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const float> values, CompactScratch* scratch,
                                    std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const double> values, CompactScratch* scratch,
                                    std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const std::string_view> values,
                                    CompactScratch* scratch, std::string* body) {
  return Append(values, scratch, body);
}

template <typename T>
Encoding CompactChunk::Append(std::span<const T> values, CompactScratch* scratch,
                              std::string* body) {
  if (values.empty()) return Encoding::kPlain;
  if (state_ != State::kFallenBack) {
    const uint64_t page_bytes_before = DictionaryPageBytes();
    if (IndexValues(values, &scratch->indices)) {
      const int width = BitWidth(dictionary_.size() - 1);
      if (state_ == State::kTrying) {
        const uint64_t dictionary_cost = DictionaryPageBytes() - page_bytes_before +
                                         (values.size() * static_cast<uint64_t>(width) + 7) / 8;
        const Encoding fallback = EncodeFallbackCandidate(values, scratch);
        if (scratch->candidate.size() < dictionary_cost) {
          dictionary_ = ColumnDictionary();
          state_ = State::kFallenBack;
          fallback_ = fallback;
          body->append(scratch->candidate);
          return fallback_;
        }
        state_ = State::kDictionary;
      }
      dictionary_used_ = true;
      body->push_back(static_cast<char>(width));
      AppendHybrid(scratch->indices, width, body);
      return Encoding::kRleDictionary;
    }
    // Full. A dictionary no page used is dropped; one in use keeps the
    // values this page added, unused but harmless.
    if (!dictionary_used_) dictionary_ = ColumnDictionary();
    state_ = State::kFallenBack;
    fallback_ = EncodeFallbackCandidate(values, scratch);
    body->append(scratch->candidate);
    return fallback_;
  }
  AppendFallback(values, body);
  return fallback_;
}

template <typename T>
bool CompactChunk::IndexValues(std::span<const T> values, std::vector<uint32_t>* indices) {
  indices->clear();
  indices->reserve(values.size());
  for (const T& value : values) {
    const std::optional<uint32_t> index =
        dictionary_.IndexWithin(StatisticsBytes<T>(value).view(), kDictionaryPageLimit);
    if (!index) return false;
    indices->push_back(*index);
  }
  return true;
}

template <typename T>
Encoding CompactChunk::EncodeFallbackCandidate(std::span<const T> values,
                                               CompactScratch* scratch) const {
  scratch->candidate.clear();
  if constexpr (std::is_same_v<T, std::string_view>) {
    if (type_ == PhysicalType::kByteArray) {
      scratch->other_candidate.clear();
      AppendDeltaLengthByteArray(values, &scratch->candidate);
      AppendDeltaByteArray(values, &scratch->other_candidate);
      if (scratch->other_candidate.size() >= scratch->candidate.size()) {
        return Encoding::kDeltaLengthByteArray;
      }
      scratch->candidate.swap(scratch->other_candidate);
      return Encoding::kDeltaByteArray;
    }
  }
  if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
    AppendDeltaBinaryPacked(values, &scratch->candidate);
    return Encoding::kDeltaBinaryPacked;
  }
  AppendPlain(values, type_ == PhysicalType::kFixedLenByteArray, &scratch->candidate);
  return Encoding::kPlain;
}

template <typename T>
void CompactChunk::AppendFallback(std::span<const T> values, std::string* body) const {
  if constexpr (std::is_same_v<T, std::string_view>) {
    if (fallback_ == Encoding::kDeltaLengthByteArray) {
      return AppendDeltaLengthByteArray(values, body);
    }
    if (fallback_ == Encoding::kDeltaByteArray) return AppendDeltaByteArray(values, body);
  }
  if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
    return AppendDeltaBinaryPacked(values, body);
  }
  AppendPlain(values, type_ == PhysicalType::kFixedLenByteArray, body);
}

// The dictionary page's PLAIN body: a byte string has a 4-byte length.
uint64_t CompactChunk::DictionaryPageBytes() const {
  const uint64_t lengths = type_ == PhysicalType::kByteArray ? 0 : 4 * dictionary_.size();
  return dictionary_.page_body_bytes() - lengths;
}

}  // namespace rowhaul::parquet
