/*
 * Encodes Thrift compact fields by appending bytes to the caller's string. Each Field method first
 * writes a header through FieldHeader, which stores the id as a distance from the previous one,
 * and then the value. That previous id belongs to the current struct, so BeginStruct and EndStruct
 * must be paired to save and restore it.
 */
#include "parquet/file/thrift_compact.h"

namespace rowhaul::parquet {

void ThriftCompactWriter::BeginStruct() {
  outer_field_ids_.push_back(last_field_id_);
  last_field_id_ = 0;
}

void ThriftCompactWriter::EndStruct() {
  out_->push_back('\0');
  // The next field of the outer struct is again measured from the outer struct's own last id.
  last_field_id_ = outer_field_ids_.back();
  outer_field_ids_.pop_back();
}

// The short form packs distance and type into one byte: id 5 after id 3 with type kI32 gives 0x25.
// Other distances take the type byte followed by the full id.
void ThriftCompactWriter::FieldHeader(int16_t id, ThriftType type) {
  const int delta = id - last_field_id_;
  if (delta > 0 && delta <= 15) {
    out_->push_back(static_cast<char>((delta << 4) | static_cast<int>(type)));
  } else {
    out_->push_back(static_cast<char>(type));
    Varint(ZigZag32(id));
  }
  last_field_id_ = id;
}

// Writes seven bits at a time, lowest first, with the high bit marking that more follow: 300
// becomes 0xAC 0x02.
void ThriftCompactWriter::Varint(uint64_t value) {
  while (value >= 0x80) {
    out_->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out_->push_back(static_cast<char>(value));
}

void ThriftCompactWriter::FieldI8(int16_t id, int8_t value) {
  // A byte is written as itself, not as a varint.
  FieldHeader(id, ThriftType::kByte);
  out_->push_back(static_cast<char>(value));
}

void ThriftCompactWriter::FieldI32(int16_t id, int32_t value) {
  FieldHeader(id, ThriftType::kI32);
  // Zigzag maps 0, -1, 1 to 0, 1, 2, so small negative numbers stay short.
  Varint(ZigZag32(value));
}

void ThriftCompactWriter::FieldI64(int16_t id, int64_t value) {
  FieldHeader(id, ThriftType::kI64);
  Varint(ZigZag64(value));
}

void ThriftCompactWriter::FieldBinary(int16_t id, std::string_view value) {
  FieldHeader(id, ThriftType::kBinary);
  ElementBinary(value);
}

void ThriftCompactWriter::FieldBool(int16_t id, bool value) {
  // Compact protocol folds a bool field's value into its type code.
  FieldHeader(id, value ? ThriftType::kBoolTrue : ThriftType::kBoolFalse);
}

void ThriftCompactWriter::FieldList(int16_t id, ThriftType element_type,
                                    size_t size) {
  FieldHeader(id, ThriftType::kList);
  const int type = static_cast<int>(element_type);
  // A size nibble of 15 announces a separate varint, so only sizes up to 14 fit in it. Three
  // binaries give 0x38, twenty give 0xF8 0x14.
  if (size < 15) {
    out_->push_back(static_cast<char>((size << 4) | type));
  } else {
    out_->push_back(static_cast<char>(0xF0 | type));
    Varint(size);
  }
}

void ThriftCompactWriter::ElementBinary(std::string_view value) {
  Varint(value.size());
  out_->append(value);
}

void ThriftCompactWriter::ElementBool(bool value) {
  // These are the codes of kBoolTrue and kBoolFalse.
  out_->push_back(value ? 1 : 2);
}

}  // namespace rowhaul::parquet
