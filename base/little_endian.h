// Numbers as little-endian bytes, the order of Parquet's PLAIN encoding and
// of the file's length fields. Every machine this builds for is
// little-endian, so a load or store is a plain copy; the assertion keeps it
// that way.
#pragma once

#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace rowhaul {

static_assert(std::endian::native == std::endian::little,
              "rowhaul stores numbers in the machine's own byte order");

// The number whose little-endian bytes start at `bytes` (no alignment needed).
template <typename T>
T LoadLittleEndian(const char* bytes) {
  static_assert(std::is_arithmetic_v<T>);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// The same from only the first `length` (at most sizeof(T)) bytes; the
// missing high bytes read as zero.
template <typename T>
T LoadLittleEndian(const char* bytes, size_t length) {
  static_assert(std::is_integral_v<T>);
  T value = 0;
  std::memcpy(&value, bytes, length < sizeof(T) ? length : sizeof(T));
  return value;
}

// Writes the sizeof(T) little-endian bytes of `value` at `bytes`.
template <typename T>
void StoreLittleEndian(T value, char* bytes) {
  static_assert(std::is_arithmetic_v<T>);
  std::memcpy(bytes, &value, sizeof(T));
}

template <typename T>
void AppendLittleEndian(T value, std::string* out) {
  static_assert(std::is_arithmetic_v<T>);
  out->append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Appends every value of `values`, back to back, in one copy.
template <typename T>
void AppendLittleEndian(std::span<const T> values, std::string* out) {
  static_assert(std::is_arithmetic_v<T>);
  out->append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
}

}  // namespace rowhaul
