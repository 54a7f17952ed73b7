// How the compact layout encodes one leaf's values in one row group.
//
// A chunk starts out trying a dictionary, for a leaf of any type, on up to
// kTrialPages pages with values. The dictionary is judged on all of them
// together, not on the first page alone, since that page pays for the whole
// dictionary while later ones mostly reuse it: after each trial page the
// dictionary page so far plus every trial page's indices (RLE/bit-packing
// hybrid at the smallest bit width that holds the dictionary's size) are
// set against those pages' fallback encodings. Once the dictionary costs
// less, that page and the rest use it. A trial page on which it does not
// yet is stored in its fallback encoding, its values kept in the dictionary
// for the next judgement; a chunk whose last trial page still finds the
// dictionary dearer drops it, writing no dictionary page, as does one whose
// dictionary alone already takes twice what its trial pages cost without.
// Trial pages may take the dictionary up to kCompactDictionaryLimit.
//
// A dictionary grows to kDictionaryPageLimit (each value counted with 4
// bytes besides its own) freely. A page that could take it past that adds
// its new values only when they and the page's indices take fewer bytes
// than the page's fallback encoding, and the dictionary page stays within
// kCompactDictionaryLimit; otherwise the dictionary takes the page's values
// up to kDictionaryPageLimit and the chunk falls back at the first that
// does not fit, for that page and the rest of the row group.
//
// The fallback encoding is chosen once per chunk, on the page that falls
// back: DELTA_BINARY_PACKED for INT32 and INT64; for BYTE_ARRAY the smaller
// of DELTA_BYTE_ARRAY and DELTA_LENGTH_BYTE_ARRAY on that page (the latter
// on a tie); PLAIN for FLOAT, DOUBLE and FIXED_LEN_BYTE_ARRAY. Trial pages
// choose theirs the same way, each for itself. A page without values is
// PLAIN and empty whatever the chunk's state. Every decision depends on the
// chunk's values alone, in order, so the same rows give the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parquet/encoding/column_dictionary.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

// How many pages with values a chunk tries its dictionary on.
inline constexpr int kTrialPages = 4;
// The largest dictionary page of a compact chunk: past kDictionaryPageLimit
// only while each page pays for what it adds. All of a row group's
// dictionaries together still close it at 64 MiB (the writer's limit).
inline constexpr uint64_t kCompactDictionaryLimit = 8 << 20;

// Buffers a page builder lends the chunk while it encodes a page.
struct CompactScratch {
  std::vector<uint32_t> indices;
  std::string candidate;
  std::string other_candidate;
};

class CompactChunk {
 public:
  explicit CompactChunk(PhysicalType type) : type_(type) {}

  // Appends the values section of a page holding `values` to `body` and
  // returns its encoding. Only a settled chunk may be used by several
  // threads at once.
  Encoding AppendValues(std::span<const int32_t> values, CompactScratch* scratch,
                        std::string* body);
  Encoding AppendValues(std::span<const int64_t> values, CompactScratch* scratch,
                        std::string* body);
  Encoding AppendValues(std::span<const float> values, CompactScratch* scratch,
                        std::string* body);
  Encoding AppendValues(std::span<const double> values, CompactScratch* scratch,
                        std::string* body);
  Encoding AppendValues(std::span<const std::string_view> values, CompactScratch* scratch,
                        std::string* body);

  // Whether the chunk has fallen back for good: its pages then neither read
  // nor change any state but its fallback encoding.
  bool settled() const { return state_ == State::kFallenBack; }
  // Whether a page used the dictionary, which then needs its page.
  bool has_dictionary() const { return dictionary_used_; }
  const ColumnDictionary& dictionary() const { return dictionary_; }
  uint64_t held_bytes() const { return dictionary_.held_bytes(); }

 private:
  enum class State { kTrying, kDictionary, kFallenBack };

  template <typename T>
  Encoding Append(std::span<const T> values, CompactScratch* scratch, std::string* body);
  // Looks each value up, adding the new ones; false once the dictionary
  // page would pass `limit`.
  template <typename T>
  bool IndexValues(std::span<const T> values, uint64_t limit,
                   std::vector<uint32_t>* indices);
  // The limit `values` may take the dictionary page to: past
  // kDictionaryPageLimit only when the page pays for what it adds (its
  // fallback candidate is then left in scratch->candidate).
  template <typename T>
  uint64_t DictionaryLimitFor(std::span<const T> values, CompactScratch* scratch) const;
  // Adds a trial page's costs; whether the dictionary now costs less.
  bool TrialSettles(uint64_t index_bytes, uint64_t fallback_bytes);
  bool TrialLost() const;
  // The fallback encoding for `values`, appended to `out`.
  template <typename T>
  Encoding AppendFallbackCandidate(std::span<const T> values, CompactScratch* scratch,
                                   std::string* out) const;
  template <typename T>
  void AppendFallback(std::span<const T> values, std::string* body) const;
  uint64_t DictionaryPageBytes() const;

  PhysicalType type_;
  State state_ = State::kTrying;
  Encoding fallback_ = Encoding::kPlain;  // once fallen back
  bool dictionary_used_ = false;
  int trial_pages_ = 0;
  uint64_t trial_index_bytes_ = 0;     // the trial pages' indices
  uint64_t trial_fallback_bytes_ = 0;  // and their fallback encodings
  ColumnDictionary dictionary_;
};

}  // namespace rowhaul::parquet
