// The orders in which statistics rank a leaf's values: page and chunk
// minima and maxima, and the column index. Each order works on typed values;
// StatisticsLess applies the same order to statistics bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "parquet/file/file_schema.h"

namespace rowhaul::parquet {

// Signed integers, and floats by value. NaN has no place in an order, so it
// stays out of minima and maxima.
template <typename T>
struct NumericOrder {
  using Value = T;
  static bool Less(T a, T b) { return a < b; }
  static bool Unordered(T value) { return value != value; }
};

// INT32 and INT64 holding unsigned integers (UINT_8 .. UINT_64).
template <typename T>
struct UnsignedOrder {
  using Value = T;
  static bool Less(T a, T b) {
    using Unsigned = std::make_unsigned_t<T>;
    return static_cast<Unsigned>(a) < static_cast<Unsigned>(b);
  }
  static bool Unordered(T) { return false; }
};

// Byte strings, byte by byte as unsigned (std::string_view compares bytes
// as unsigned char).
struct ByteOrder {
  using Value = std::string_view;
  static bool Less(std::string_view a, std::string_view b) { return a < b; }
  static bool Unordered(std::string_view) { return false; }
};

// Equal-length big-endian two's complement numbers (a decimal in a
// FIXED_LEN_BYTE_ARRAY): the first byte decides by sign, the rest byte by
// byte unsigned.
struct SignedBigEndianOrder : ByteOrder {
  static bool Less(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.size() < b.size();
    const auto a0 = static_cast<signed char>(a[0]);
    const auto b0 = static_cast<signed char>(b[0]);
    if (a0 != b0) return a0 < b0;
    return a.substr(1) < b.substr(1);
  }
};

// Calls `visit` with the order of `leaf`'s values (an object of one of the
// types above) and returns what it returns.
template <typename Visitor>
auto VisitValueOrder(const LeafColumn& leaf, Visitor&& visit) {
  const bool is_unsigned = leaf.order == ValueOrder::kUnsigned;
  switch (leaf.type) {
    case PhysicalType::kInt32:
      if (is_unsigned) return visit(UnsignedOrder<int32_t>());
      return visit(NumericOrder<int32_t>());
    case PhysicalType::kInt64:
      if (is_unsigned) return visit(UnsignedOrder<int64_t>());
      return visit(NumericOrder<int64_t>());
    case PhysicalType::kFloat:
      return visit(NumericOrder<float>());
    case PhysicalType::kDouble:
      return visit(NumericOrder<double>());
    default:
      if (leaf.order == ValueOrder::kSignedBigEndian)
        return visit(SignedBigEndianOrder());
      return visit(ByteOrder());
  }
}

// Whether `leaf`'s statistics also fill the deprecated min and max fields.
// Those promise the physical type's signed order, which a leaf ordered
// otherwise (unsigned integers, decimals in fixed bytes) does not keep.
// BYTE_ARRAY leaves order unsigned too, yet the fixed layout has always
// filled the fields for them and keeps its bytes; `strict` leaves them out
// there as well.
bool FillsDeprecatedBounds(const LeafColumn& leaf, bool strict);

// Whether statistics bytes `a` sort strictly before `b` among the values of
// `leaf`. Statistics bytes are a value's PLAIN bytes, without the length of
// a byte string; neither may be a NaN.
bool StatisticsLess(const LeafColumn& leaf, std::string_view a, std::string_view b);

}  // namespace rowhaul::parquet
