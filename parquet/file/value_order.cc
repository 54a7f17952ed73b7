/*
 * Compares encoded statistics in the order that VisitValueOrder picks for a leaf, and decides
 * whether the deprecated bounds may be filled.
 */
#include "parquet/file/value_order.h"

#include "base/little_endian.h"

namespace rowhaul::parquet {
namespace {

// Byte strings pass through as views. For numbers only the pointer is handed on, so `bytes` must
// hold the whole value.
template <typename T>
T FromStatisticsBytes(std::string_view bytes) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    return bytes;
  } else {
    return LoadLittleEndian<T>(bytes.data());
  }
}

}  // namespace

bool StatisticsLess(const LeafColumn& leaf, std::string_view a, std::string_view b) {
  return VisitValueOrder(leaf, [&](auto order) {
    using Value = typename decltype(order)::Value;
    return decltype(order)::Less(FromStatisticsBytes<Value>(a),
                                 FromStatisticsBytes<Value>(b));
  });
}

bool FillsDeprecatedBounds(const LeafColumn& leaf, bool strict) {
  if (leaf.order != ValueOrder::kPhysical) return false;
  // Byte arrays are left out only in strict mode.
  return !strict || leaf.type != PhysicalType::kByteArray;
}

}  // namespace rowhaul::parquet
