// Values in their PLAIN form: numbers as their little-endian bytes, a byte
// string with a 4-byte length before its bytes, except in a
// FIXED_LEN_BYTE_ARRAY leaf (`fixed_length`). The same bytes, without the
// length of a byte string, are a value's statistics bytes and key it in a
// dictionary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/little_endian.h"

namespace rowhaul::parquet {

template <typename T>
uint64_t PlainSize(std::span<const T> values, bool) {
  return values.size_bytes();
}
inline uint64_t PlainSize(std::span<const std::string_view> values, bool fixed_length) {
  uint64_t size = 0;
  for (std::string_view value : values) size += value.size() + (fixed_length ? 0 : 4);
  return size;
}

template <typename T>
void AppendPlain(std::span<const T> values, bool, std::string* out) {
  AppendLittleEndian(values, out);
}
inline void AppendPlain(std::span<const std::string_view> values, bool fixed_length,
                        std::string* out) {
  for (std::string_view value : values) {
    if (!fixed_length) AppendLittleEndian(static_cast<uint32_t>(value.size()), out);
    out->append(value);
  }
}

template <typename T>
class StatisticsBytes {
 public:
  explicit StatisticsBytes(T value) { StoreLittleEndian(value, bytes_); }
  std::string_view view() const { return {bytes_, sizeof(T)}; }

 private:
  char bytes_[sizeof(T)];
};
template <>
class StatisticsBytes<std::string_view> {
 public:
  explicit StatisticsBytes(std::string_view value) : value_(value) {}
  std::string_view view() const { return value_; }

 private:
  std::string_view value_;
};

}  // namespace rowhaul::parquet
