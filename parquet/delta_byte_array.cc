/*
 * Appends byte strings to a buffer in Parquet's two delta encodings. One writes all the lengths
 * and then the bytes joined without separators; the other writes how much each value shares with
 * the one before it, then hands the remaining suffixes to the first.
 */
#include "parquet/delta_byte_array.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "parquet/delta_binary_packed.h"

namespace rowhaul::parquet {
namespace {

// Lengths are INT32 in both encodings; a page never holds a value of 2 GiB.
void AppendLengths(std::span<const std::string_view> values, std::string* out) {
  std::vector<int32_t> lengths;
  lengths.reserve(values.size());
  for (std::string_view value : values) lengths.push_back(static_cast<int32_t>(value.size()));
  AppendDeltaBinaryPacked(lengths, out);
}

size_t SharedPrefix(std::string_view a, std::string_view b) {
  const size_t limit = std::min(a.size(), b.size());
  // The limit matters because this form of std::mismatch checks only the end of `a` and would run
  // past a shorter `b`.
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + limit, b.begin()).first -
                             a.begin());
}

}  // namespace

void AppendDeltaLengthByteArray(std::span<const std::string_view> values, std::string* out) {
  AppendLengths(values, out);
  size_t total = 0;
  for (std::string_view value : values) total += value.size();
  out->reserve(out->size() + total);
  for (std::string_view value : values) out->append(value);
}

void AppendDeltaByteArray(std::span<const std::string_view> values, std::string* out) {
  std::vector<int32_t> prefixes;
  std::vector<std::string_view> suffixes;
  prefixes.reserve(values.size());
  suffixes.reserve(values.size());
  std::string_view previous;
  for (std::string_view value : values) {
    // "apple", "apply", "ape" give prefixes 0, 4, 2 and suffixes "apple", "y", "e". The first
    // value meets an empty `previous`, so it is stored whole.
    const size_t prefix = SharedPrefix(previous, value);
    prefixes.push_back(static_cast<int32_t>(prefix));
    suffixes.push_back(value.substr(prefix));
    previous = value;
  }
  AppendDeltaBinaryPacked(prefixes, out);
  AppendDeltaLengthByteArray(suffixes, out);
}

}  // namespace rowhaul::parquet
