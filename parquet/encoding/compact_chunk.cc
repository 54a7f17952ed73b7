/*
 * Chooses and writes the encoding of each page of a chunk, moving from the trial to the dictionary
 * or to the fallback, and from the dictionary only to the fallback. Append asks DictionaryLimitFor
 * how far the dictionary may grow, indexes the page within that limit, and during the trial
 * compares running totals with fallback encodings built in the scratch. Until the chunk has
 * settled, pages must come one at a time and in order, since each can change the dictionary,
 * totals and state that the next is judged by.
 */
#include "parquet/encoding/compact_chunk.h"

#include <optional>
#include <type_traits>

#include "parquet/encoding/bit_packing.h"
#include "parquet/encoding/delta_binary_packed.h"
#include "parquet/encoding/delta_byte_array.h"
#include "parquet/encoding/hybrid_encoder.h"
#include "parquet/encoding/plain_encoding.h"

namespace rowhaul::parquet {

Encoding CompactChunk::AppendValues(std::span<const int32_t> values,
                                    CompactScratch* scratch, std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const int64_t> values,
                                    CompactScratch* scratch, std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const float> values,
                                    CompactScratch* scratch, std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const double> values,
                                    CompactScratch* scratch, std::string* body) {
  return Append(values, scratch, body);
}
Encoding CompactChunk::AppendValues(std::span<const std::string_view> values,
                                    CompactScratch* scratch, std::string* body) {
  return Append(values, scratch, body);
}

template <typename T>
Encoding CompactChunk::Append(std::span<const T> values, CompactScratch* scratch,
                              std::string* body) {
  // An empty page leaves before any state changes, so it uses up no trial page. It also means that
  // the dictionary holds at least one value when its size minus one is taken below.
  if (values.empty()) return Encoding::kPlain;
  if (state_ != State::kFallenBack) {
    const uint64_t limit = DictionaryLimitFor(values, scratch);
    if (IndexValues(values, limit, &scratch->indices)) {
      // Wide enough for the largest index so far: 5 values have indices up to 4 and need 3 bits.
      // Later pages may need more, which is why each page stores its own width.
      const int width = BitWidth(dictionary_.size() - 1);
      if (state_ == State::kTrying) {
        scratch->candidate.clear();
        const Encoding fallback =
            AppendFallbackCandidate(values, scratch, &scratch->candidate);
        // The size of the indices if simply bit-packed, rounded up to whole bytes: 1000 values at
        // width 3 take 375. Run headers and savings from repeats are not counted.
        const uint64_t index_bytes =
            (values.size() * static_cast<uint64_t>(width) + 7) / 8;
        if (!TrialSettles(index_bytes, scratch->candidate.size())) {
          if (TrialLost()) {
            if (!dictionary_used_) dictionary_ = ColumnDictionary();
            state_ = State::kFallenBack;
            fallback_ = fallback;
          }
          // The candidate that was measured is stored as it is, so the page is not encoded twice.
          // The indices are dropped, but the values they added stay in the dictionary.
          body->append(scratch->candidate);
          return fallback;
        }
        state_ = State::kDictionary;
      }
      dictionary_used_ = true;
      // The width byte has to come before the runs, as a reader cannot unpack them without it.
      body->push_back(static_cast<char>(width));
      AppendHybrid(scratch->indices, width, body);
      return Encoding::kRleDictionary;
    }
    // Full. A dictionary no page used is dropped; one in use keeps the
    // values this page added, unused but harmless.
    if (!dictionary_used_) dictionary_ = ColumnDictionary();
    state_ = State::kFallenBack;
    fallback_ = AppendFallbackCandidate(values, scratch, body);
    return fallback_;
  }
  AppendFallback(values, body);
  return fallback_;
}

// A tie goes to the dictionary. Say its page takes 400 bytes, and each trial page has 100 bytes of
// indices against 450 of fallback. After one page 500 exceeds 450; after a second that adds no
// values, 600 is within 900 and the dictionary wins.
bool CompactChunk::TrialSettles(uint64_t index_bytes, uint64_t fallback_bytes) {
  ++trial_pages_;
  trial_index_bytes_ += index_bytes;
  trial_fallback_bytes_ += fallback_bytes;
  return DictionaryPageBytes() + trial_index_bytes_ <= trial_fallback_bytes_;
}

// The trial ends at its last page, or once the dictionary alone takes twice
// what the trial pages cost without it: values that are (nearly) all new,
// which later pages would hardly reuse.
bool CompactChunk::TrialLost() const {
  // Relies on TrialSettles having already counted the current page.
  return trial_pages_ == kTrialPages || DictionaryPageBytes() > 2 * trial_fallback_bytes_;
}

// Goes from cheap to costly checks: a worst-case sum without lookups, then a lookup per value, and
// only then a full fallback encoding of the page.
template <typename T>
uint64_t CompactChunk::DictionaryLimitFor(std::span<const T> values,
                                          CompactScratch* scratch) const {
  // Trial pages are judged together, however much they add.
  if (state_ == State::kTrying) return kCompactDictionaryLimit;
  // What the page could add at most: each value new, with its length.
  uint64_t most_added = 0;
  for (const T& value : values) most_added += 4 + StatisticsBytes<T>(value).view().size();
  if (dictionary_.page_body_bytes() + most_added <= kDictionaryPageLimit) {
    return kDictionaryPageLimit;
  }
  uint64_t added = 0;
  size_t new_values = 0;
  for (const T& value : values) {
    const std::string_view bytes = StatisticsBytes<T>(value).view();
    // Contains adds nothing, so a new value that occurs twice in the page is counted twice. Both
    // totals are therefore upper bounds.
    if (dictionary_.Contains(bytes)) continue;
    added += 4 + bytes.size();
    ++new_values;
  }
  if (dictionary_.page_body_bytes() + added > kCompactDictionaryLimit) {
    return kDictionaryPageLimit;
  }
  const int width = BitWidth(dictionary_.size() + new_values - 1);
  const uint64_t index_bytes = (values.size() * static_cast<uint64_t>(width) + 7) / 8;
  scratch->candidate.clear();
  AppendFallbackCandidate(values, scratch, &scratch->candidate);
  // The dictionary counts 4 length bytes for each value, but only BYTE_ARRAY pages store them. For
  // 100 new INT64 values, 1200 counted bytes become 800.
  const uint64_t lengths = type_ == PhysicalType::kByteArray ? 0 : 4 * new_values;
  // Strictly less: a page that only breaks even does not raise the limit.
  const bool pays = added - lengths + index_bytes < scratch->candidate.size();
  return pays ? kCompactDictionaryLimit : kDictionaryPageLimit;
}

template <typename T>
bool CompactChunk::IndexValues(std::span<const T> values, uint64_t limit,
                               std::vector<uint32_t>* indices) {
  indices->clear();
  indices->reserve(values.size());
  for (const T& value : values) {
    const std::optional<uint32_t> index =
        dictionary_.IndexWithin(StatisticsBytes<T>(value).view(), limit);
    // Values added before the one that did not fit remain in the dictionary, and `indices` is then
    // incomplete.
    if (!index) return false;
    indices->push_back(*index);
  }
  return true;
}

// Written straight into `out`, so that a page of one huge value holds no
// second copy of it. DELTA_BYTE_ARRAY is only tried on several values: for
// one it adds a block of prefix lengths to the same bytes.
template <typename T>
Encoding CompactChunk::AppendFallbackCandidate(std::span<const T> values,
                                               CompactScratch* scratch,
                                               std::string* out) const {
  if constexpr (std::is_same_v<T, std::string_view>) {
    if (type_ == PhysicalType::kByteArray) {
      const size_t start = out->size();
      AppendDeltaLengthByteArray(values, out);
      if (values.size() < 2) return Encoding::kDeltaLengthByteArray;
      scratch->other_candidate.clear();
      AppendDeltaByteArray(values, &scratch->other_candidate);
      // `out` may already hold other bytes, so only what was appended after `start` is compared.
      if (scratch->other_candidate.size() >= out->size() - start) {
        return Encoding::kDeltaLengthByteArray;
      }
      // Cuts off the first attempt and keeps whatever the caller had before it.
      out->resize(start);
      out->append(scratch->other_candidate);
      return Encoding::kDeltaByteArray;
    }
  }
  if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
    AppendDeltaBinaryPacked(values, out);
    return Encoding::kDeltaBinaryPacked;
  }
  AppendPlain(values, type_ == PhysicalType::kFixedLenByteArray, out);
  return Encoding::kPlain;
}

// Must write the encoding already recorded in fallback_, so byte strings follow that choice and
// are not measured again. For other types the value type alone decides, in the same way as in
// AppendFallbackCandidate.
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
  // For 100 INT32 values the dictionary counts 800 bytes, of which 400 are lengths the page does
  // not have.
  const uint64_t lengths = type_ == PhysicalType::kByteArray ? 0 : 4 * dictionary_.size();
  return dictionary_.page_body_bytes() - lengths;
}

}  // namespace rowhaul::parquet
