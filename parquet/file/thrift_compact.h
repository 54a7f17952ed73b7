// A write-only encoder for the Thrift compact protocol, enough for the
// Parquet metadata structures: structs, i8/i32/i64, binary, bool and lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rowhaul::parquet {

// Compact-protocol type codes.
enum class ThriftType : uint8_t {
  kBoolTrue = 1,
  kBoolFalse = 2,
  kByte = 3,
  kI16 = 4,
  kI32 = 5,
  kI64 = 6,
  kDouble = 7,
  kBinary = 8,
  kList = 9,
  kSet = 10,
  kMap = 11,
  kStruct = 12,
};

// Appends to a caller-owned buffer. Fields must be written in increasing id
// order within a struct; BeginStruct/EndStruct nest.
class ThriftCompactWriter {
 public:
  explicit ThriftCompactWriter(std::string* out) : out_(out) {}

  void BeginStruct();
  void EndStruct();  // writes the stop byte

  void FieldI8(int16_t id, int8_t value);
  void FieldI32(int16_t id, int32_t value);
  void FieldI64(int16_t id, int64_t value);
  void FieldBinary(int16_t id, std::string_view value);
  void FieldBool(int16_t id, bool value);
  // The field header of a struct field; follow with BeginStruct().
  void FieldStruct(int16_t id) { FieldHeader(id, ThriftType::kStruct); }
  // The field header and list header of a list field; follow with exactly
  // `size` elements written by the Element* calls (or BeginStruct for
  // struct elements).
  void FieldList(int16_t id, ThriftType element_type, size_t size);

  void ElementI32(int32_t value) { Varint(ZigZag32(value)); }
  void ElementBinary(std::string_view value);
  void ElementBool(bool value);

  static uint32_t ZigZag32(int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
  }
  static uint64_t ZigZag64(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
  }

 private:
  void FieldHeader(int16_t id, ThriftType type);
  void Varint(uint64_t value);

  std::string* out_;
  int16_t last_field_id_ = 0;
  std::vector<int16_t> outer_field_ids_;
};

}  // namespace rowhaul::parquet
