/*
 * Maps a logical type to what the file needs beside it, and refuses pairs of logical and physical
 * type that do not go together. CheckLogicalType is the gate: ConvertedTypeFor and OrderFor report
 * no errors of their own and count on it having passed. Its messages are built from Describe and
 * Needs, and decimals go through CheckDecimal, which asks MaxDecimalDigits about fixed-length
 * columns.
 */
#include "parquet/file/logical_type.h"

#include <cmath>
#include <string>

#include "parquet/file/schema_names.h"

namespace rowhaul::parquet {
namespace {

using Kind = ColumnLogicalType::Kind;

// Has to cope with invalid types, since CheckDecimal calls it to report a bad precision or scale.
std::string Describe(const ColumnLogicalType& type) {
  switch (type.kind) {
    case Kind::kNone:
      return "no logical type";
    case Kind::kString:
      return "STRING";
    case Kind::kJson:
      return "JSON";
    case Kind::kDecimal:
      return "DECIMAL(" + std::to_string(type.precision) + "," +
             std::to_string(type.scale) + ")";
    case Kind::kDate:
      return "DATE";
    case Kind::kTimestamp:
      return "TIMESTAMP";
    case Kind::kInteger:
      return std::string(type.is_signed ? "INT" : "UINT") + "_" +
             std::to_string(type.bit_width);
  }
  return "an unknown logical type";
}

Status Needs(const ColumnLogicalType& type, const std::string& wanted,
             PhysicalType physical) {
  return Status::Error(Describe(type) + " needs " + wanted + ", not " +
                       std::string(PhysicalTypeName(physical)));
}

Status CheckDecimal(const ColumnLogicalType& type, PhysicalType physical,
                    int32_t type_length) {
  // DECIMAL(10,10) passes and DECIMAL(2,3) does not. The digit limits below then deal with a
  // precision of at least 1.
  if (type.precision < 1 || type.scale < 0 || type.scale > type.precision) {
    return Status::Error(Describe(type) +
                         ": the precision must be positive and the scale "
                         "between 0 and the precision");
  }
  switch (physical) {
    case PhysicalType::kInt32:
      // Nine nines stay below 2,147,483,647, the largest INT32; ten nines do not.
      if (type.precision <= 9) return Status::Ok();
      return Needs(type, "INT64 or FIXED_LEN_BYTE_ARRAY", physical);
    case PhysicalType::kInt64:
      // Eighteen nines stay below 2^63, about 9.22 * 10^18; nineteen do not.
      if (type.precision <= 18) return Status::Ok();
      return Needs(type, "FIXED_LEN_BYTE_ARRAY", physical);
    case PhysicalType::kFixedLenByteArray:
      // A length of 0 or less gives 0 digits, so it is refused here whatever the precision.
      if (type.precision <= MaxDecimalDigits(type_length)) return Status::Ok();
      return Status::Error(Describe(type) + " does not fit in " +
                           std::to_string(type_length) + " bytes");
    default:
      return Needs(type, "INT32, INT64 or FIXED_LEN_BYTE_ARRAY", physical);
  }
}

}  // namespace

std::optional<ConvertedType> ConvertedTypeFor(const ColumnLogicalType& type) {
  switch (type.kind) {
    case Kind::kNone:
      return std::nullopt;
    case Kind::kString:
      return ConvertedType::kUtf8;
    case Kind::kJson:
      return ConvertedType::kJson;
    case Kind::kDecimal:
      return ConvertedType::kDecimal;
    case Kind::kDate:
      return ConvertedType::kDate;
    case Kind::kTimestamp:
      // Also for local timestamps: readers that know only the converted type
      // still see a timestamp.
      return ConvertedType::kTimestampMicros;
    // Counts on the enumerators of each signedness following one another by width: an unsigned
    // 16-bit type becomes kUint8 + 1. A width other than 8, 16 or 32 is taken as 64.
    case Kind::kInteger: {
      const int step = type.bit_width == 8    ? 0
                       : type.bit_width == 16 ? 1
                       : type.bit_width == 32 ? 2
                                              : 3;
      const int first = static_cast<int>(type.is_signed ? ConvertedType::kInt8
                                                        : ConvertedType::kUint8);
      return static_cast<ConvertedType>(first + step);
    }
  }
  return std::nullopt;
}

Status CheckLogicalType(const ColumnLogicalType& type, PhysicalType physical,
                        int32_t type_length) {
  switch (type.kind) {
    case Kind::kNone:
      return Status::Ok();
    case Kind::kString:
    case Kind::kJson:
      if (physical == PhysicalType::kByteArray) return Status::Ok();
      return Needs(type, "BYTE_ARRAY", physical);
    case Kind::kDecimal:
      return CheckDecimal(type, physical, type_length);
    case Kind::kDate:
      if (physical == PhysicalType::kInt32) return Status::Ok();
      return Needs(type, "INT32", physical);
    case Kind::kTimestamp:
      if (physical == PhysicalType::kInt64) return Status::Ok();
      return Needs(type, "INT64", physical);
    case Kind::kInteger:
      if (type.bit_width == 64) {
        if (physical == PhysicalType::kInt64) return Status::Ok();
        return Needs(type, "INT64", physical);
      }
      // The narrow widths share INT32, so the annotation alone tells a UINT_8 column from an
      // INT_32 one.
      if (type.bit_width == 8 || type.bit_width == 16 || type.bit_width == 32) {
        if (physical == PhysicalType::kInt32) return Status::Ok();
        return Needs(type, "INT32", physical);
      }
      return Status::Error("an integer logical type of " +
                           std::to_string(type.bit_width) +
                           " bits: only 8, 16, 32 and 64 are");
  }
  return Status::Error("unknown logical type");
}

ValueOrder OrderFor(const ColumnLogicalType& type, PhysicalType physical) {
  // As a UINT_32, 3,000,000,000 is stored in an INT32 as -1,294,967,296 and would sort below 0 if
  // compared as signed.
  if (type.kind == Kind::kInteger && !type.is_signed) return ValueOrder::kUnsigned;
  // Compared as unsigned bytes, -1 (all FF) would sort above 1. Decimals in INT32 or INT64 are
  // signed integers already and keep the physical order.
  if (type.kind == Kind::kDecimal && physical == PhysicalType::kFixedLenByteArray) {
    return ValueOrder::kSignedBigEndian;
  }
  return ValueOrder::kPhysical;
}

int MaxDecimalDigits(int32_t length) {
  // Without this, a length of 0 would give floor(-0.30), which is -1.
  if (length <= 0) return 0;
  // floor(log10(2^(8n-1) - 1)); 2^(8n-1) is never a power of ten, so the
  // floor of (8n-1) log10(2) is the same number.
  return static_cast<int>(std::floor((8.0 * length - 1) * std::log10(2.0)));
}

}  // namespace rowhaul::parquet
