// The orders in which statistics rank a leaf's values, on their statistics
// bytes (PLAIN, without a length for byte strings).
#pragma once

#include <string_view>

#include "parquet/file_schema.h"

namespace rowhaul::parquet {

// Whether `a` sorts strictly before `b` among the values of `leaf`. Neither
// may be a NaN.
bool StatisticsLess(const LeafColumn& leaf, std::string_view a, std::string_view b);

// Equal-length big-endian two's complement numbers: the first byte decides
// by sign, the rest byte by byte unsigned.
inline bool SignedBigEndianLess(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.size() < b.size();
  const auto a0 = static_cast<signed char>(a[0]);
  const auto b0 = static_cast<signed char>(b[0]);
  if (a0 != b0) return a0 < b0;
  return a.substr(1) < b.substr(1);
}

}  // namespace rowhaul::parquet
