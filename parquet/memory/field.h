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
  static Field Bytes(std::string_view bytes) {
    Field field(Kind::kBytes);
    field.bytes_ = bytes;
    return field;
  }
  // A byte string that repairs `original` (bad UTF-8 replaced): `repaired`
  // is written, while the row size estimate counts `original`, the value as
  // the database sent it.
  static Field Repaired(std::string_view repaired, std::string_view original) {
    Field field = Bytes(repaired);
    field.repaired_ = true;
    field.payload_.original = original;
    return field;
  }
  static Field Int64(int64_t value) {
    Field field(Kind::kInt64);
    field.payload_.int64 = value;
    return field;
  }
  static Field Double(double value) {
    Field field(Kind::kDouble);
    field.payload_.float64 = value;
    return field;
  }
  static Field Float(float value) {
    Field field(Kind::kFloat);
    field.payload_.float32 = value;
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
    return repaired_ ? payload_.original : bytes_;
  }
  int64_t int64_value() const {
    assert(kind_ == Kind::kInt64);
    return payload_.int64;
  }
  double double_value() const {
    assert(kind_ == Kind::kDouble);
    return payload_.float64;
  }
  float float_value() const {
    assert(kind_ == Kind::kFloat);
    return payload_.float32;
  }

 private:
  explicit Field(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::kNull;
  bool repaired_ = false;
  std::string_view bytes_;
  // The number, or the original of a repaired byte string; set only by the
  // factory of its kind.
  union Payload {
    int64_t int64;
    double float64;
    float float32;
    std::string_view original;
    Payload() : int64(0) {}
  } payload_;
};

}  // namespace rowhaul::parquet
