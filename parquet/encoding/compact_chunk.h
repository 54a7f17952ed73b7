// How the compact layout encodes one leaf's values in one row group.
//
// A chunk starts out trying a dictionary, for a leaf of any type. Its first
// page with values settles whether that pays: the page is stored as
// dictionary indices (RLE/bit-packing hybrid at the smallest bit width that
// holds the dictionary's size) only when those indices plus the values it
// added to the dictionary take fewer bytes than the page's fallback
// encoding; otherwise the chunk drops its dictionary and writes no
// dictionary page. A chunk that keeps its dictionary falls back at the first
// value that would take the dictionary page past kDictionaryPageLimit (each
// value counted with 4 bytes besides its own), for that page and the rest
// of the row group.
//
// The fallback encoding is chosen once per chunk, on the page that falls
// back: DELTA_BINARY_PACKED for INT32 and INT64; for BYTE_ARRAY the smaller
// of DELTA_BYTE_ARRAY and DELTA_LENGTH_BYTE_ARRAY on that page (the latter
// on a tie); PLAIN for FLOAT, DOUBLE and FIXED_LEN_BYTE_ARRAY. A page
// without values is PLAIN and empty whatever the chunk's state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parquet/encoding/column_dictionary.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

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
  // would pass its limit.
  template <typename T>
  bool IndexValues(std::span<const T> values, std::vector<uint32_t>* indices);
  // The fallback encoding for `values`, encoded into scratch->candidate.
  template <typename T>
  Encoding EncodeFallbackCandidate(std::span<const T> values, CompactScratch* scratch) const;
  template <typename T>
  void AppendFallback(std::span<const T> values, std::string* body) const;
  uint64_t DictionaryPageBytes() const;

  PhysicalType type_;
  State state_ = State::kTrying;
  Encoding fallback_ = Encoding::kPlain;  // once fallen back
  bool dictionary_used_ = false;
  ColumnDictionary dictionary_;
};

}  // namespace rowhaul::parquet
