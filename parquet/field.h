// One value of a row for the writer: NULL, a byte string or a number. Which
// kinds a leaf takes, and what each means there, is stated at Writer::Write.
// A byte string is viewed, not copied: it must stay valid until Write
// returns.
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

namespace rowhaul::parquet {

class Field {
 public:
  enum class Kind : uint8_t { kNull, kBytes, kInt64, kDouble, kFloat };

  Field() = default;  // NULL, distinct from the empty byte string
  static Field Null() { return Field(); }
  static Field Bytes(std::string_view bytes) { return Repaired(bytes, bytes); }
  // A byte string that repairs `original` (bad UTF-8 replaced): `repaired`
  // is written, while the row size estimate counts `original`, the value as
  // the database sent it.
  static Field Repaired(std::string_view repaired, std::string_view original) {
    Field field(Kind::kBytes);
    field.bytes_ = repaired;
    field.original_ = original;
    return field;
  }
  static Field Int64(int64_t value) {
    Field field(Kind::kInt64);
    field.number_.int64 = value;
    return field;
  }
  static Field Double(double value) {
    Field field(Kind::kDouble);
    field.number_.float64 = value;
    return field;
  }
  static Field Float(float value) {
    Field field(Kind::kFloat);
    field.number_.float32 = value;
    return field;
  }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  std::string_view bytes() const {
    assert(kind_ == Kind::kBytes);
    return bytes_;
  }
  std::string_view original_bytes() const {
    assert(kind_ == Kind::kBytes);
    return original_;
  }
  int64_t int64_value() const {
    assert(kind_ == Kind::kInt64);
    return number_.int64;
  }
  double double_value() const {
    assert(kind_ == Kind::kDouble);
    return number_.float64;
  }
  float float_value() const {
    assert(kind_ == Kind::kFloat);
    return number_.float32;
  }

 private:
  explicit Field(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::kNull;
  std::string_view bytes_;
  std::string_view original_;
  union {
    int64_t int64;
    double float64;
    float float32;
  } number_{};
};

}  // namespace rowhaul::parquet
