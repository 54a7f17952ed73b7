// Shortened BYTE_ARRAY statistics. A page or chunk minimum or maximum longer
// than kStatisticsValueLimit is replaced by a short bound: a prefix for the
// minimum, a prefix with its last character raised by one for the maximum.
// Cuts fall between UTF-8 characters, so text bounds stay valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rowhaul::parquet {

inline constexpr size_t kStatisticsValueLimit = 1024;

// A lower bound of `value` of at most `limit` bytes; nullopt when `value`
// already fits and is kept whole.
std::optional<std::string> ShortenedLowerBound(
    std::string_view value, size_t limit = kStatisticsValueLimit);

// An upper bound of `value` of at most `limit` + 1 bytes (a raised character
// may take one byte more than the one it replaces); nullopt when `value`
// fits, or when no shorter upper bound exists (its prefix is all U+10FFFF or
// 0xFF bytes), and is kept whole.
std::optional<std::string> ShortenedUpperBound(
    std::string_view value, size_t limit = kStatisticsValueLimit);

}  // namespace rowhaul::parquet
