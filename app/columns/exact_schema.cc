#include "app/columns/exact_schema.h"


namespace rowhaul::app {
namespace {

using parquet::ColumnLogicalType;
using parquet::ConvertedType;
using parquet::PhysicalType;
using LogicalKind = ColumnLogicalType::Kind;

constexpr int kMaxFixedDecimalPrecision = 38;

ConvertedType IntegerConvertedType(int bit_width, bool is_signed) {
  switch (bit_width) {
    case 8: return is_signed ? ConvertedType::kInt8 : ConvertedType::kUint8;
    case 16: return is_signed ? ConvertedType::kInt16 : ConvertedType::kUint16;
    case 32: return is_signed ? ConvertedType::kInt32 : ConvertedType::kUint32;
    default: return is_signed ? ConvertedType::kInt64 : ConvertedType::kUint64;
  }
}

void SetInteger(int bit_width, bool is_signed, ExactColumn& column) {
  column.encoding = is_signed ? ExactEncoding::kSignedInt : ExactEncoding::kUnsignedInt;
  column.bit_width = bit_width;
  column.spec.type = bit_width == 64 ? PhysicalType::kInt64 : PhysicalType::kInt32;
  column.spec.converted_type = IntegerConvertedType(bit_width, is_signed);
  column.spec.logical_type = {
      .kind = LogicalKind::kInteger, .bit_width = bit_width, .is_signed = is_signed};
}

void SetText(ExactColumn& column, bool dictionary) {
  column.encoding = ExactEncoding::kText;
  column.spec.type = PhysicalType::kByteArray;
  column.spec.converted_type = ConvertedType::kUtf8;
  column.spec.logical_type.kind = LogicalKind::kString;
  if (dictionary) column.spec.encoding = parquet::Encoding::kPlainDictionary;
}

void SetDecimal(int precision, int scale, ExactColumn& column) {
  column.encoding = ExactEncoding::kDecimal;
  column.scale = scale;
  if (precision <= 9) {
    column.spec.type = PhysicalType::kInt32;
  } else if (precision <= 18) {
    column.spec.type = PhysicalType::kInt64;
  } else {
    column.spec.type = PhysicalType::kFixedLenByteArray;
    column.spec.type_length = DecimalByteWidth(precision);
  }
  column.spec.converted_type = ConvertedType::kDecimal;
  column.spec.logical_type = {
      .kind = LogicalKind::kDecimal, .precision = precision, .scale = scale};
}

void SetTimestamp(bool utc, ExactColumn& column) {
  column.encoding = ExactEncoding::kTimestamp;
  column.utc = utc;
  column.spec.type = PhysicalType::kInt64;
  // TIMESTAMP_MICROS alone reads as a UTC instant. The writer adds it from
  // the logical type for local times too, so that readers knowing only
  // converted types still see a timestamp; isAdjustedToUTC tells the two
  // apart.
  if (utc) column.spec.converted_type = ConvertedType::kTimestampMicros;
  column.spec.logical_type = {.kind = LogicalKind::kTimestamp, .adjusted_to_utc = utc};
}

void SetFloat(ExactColumn& column) {
  column.encoding = ExactEncoding::kFloat;
  column.spec.type = PhysicalType::kFloat;
}

void SetDouble(ExactColumn& column) {
  column.encoding = ExactEncoding::kDouble;
  column.spec.type = PhysicalType::kDouble;
}

void SetDate(ExactColumn& column) {
  column.encoding = ExactEncoding::kDate;
  column.spec.type = PhysicalType::kInt32;
  column.spec.converted_type = ConvertedType::kDate;
  column.spec.logical_type.kind = LogicalKind::kDate;
}

void SetBytes(ExactColumn& column) {
  column.encoding = ExactEncoding::kBytes;
  column.spec.type = PhysicalType::kByteArray;
}

// Without a known precision, or above what 16 bytes hold, the exact text is
// kept.
void SetDecimalOrText(const sql::ColumnInfo& info, ExactColumn& column) {
  if (info.precision > 0 && info.precision <= kMaxFixedDecimalPrecision && info.scale >= 0 &&
      info.scale <= info.precision) {
    SetDecimal(info.precision, info.scale, column);
  } else {
    SetText(column, false);
  }
}

void SetJson(ExactColumn& column) {
  column.encoding = ExactEncoding::kText;
  column.spec.type = PhysicalType::kByteArray;
  column.spec.converted_type = ConvertedType::kJson;
  column.spec.logical_type.kind = LogicalKind::kJson;
}

// A bit field is a pattern, not a signed number: as unsigned 64-bit
// integers, BIT(64) values with the top bit set read as the large numbers
// they are, and filters and statistics order them so.
void SetBits(ExactColumn& column) {
  column.encoding = ExactEncoding::kBit;
  column.spec.type = PhysicalType::kInt64;
  column.spec.converted_type = ConvertedType::kUint64;
  column.spec.logical_type = {.kind = LogicalKind::kInteger, .bit_width = 64, .is_signed = false};
}

void SetColumnType(const sql::ColumnInfo& info, ExactColumn& column) {
  using sql::ColumnKind;
  switch (info.kind) {
    case ColumnKind::kSignedInteger: return SetInteger(info.bit_width, true, column);
    case ColumnKind::kUnsignedInteger: return SetInteger(info.bit_width, false, column);
    // Parquet's BOOLEAN is not written here; 0 and 1 fit the narrowest
    // integer.
    case ColumnKind::kBoolean: return SetInteger(8, true, column);
    case ColumnKind::kFloat32: return SetFloat(column);
    case ColumnKind::kFloat64: return SetDouble(column);
    case ColumnKind::kDecimal: return SetDecimalOrText(info, column);
    case ColumnKind::kDate: return SetDate(column);
    case ColumnKind::kDateTime: return SetTimestamp(false, column);
    case ColumnKind::kInstant: return SetTimestamp(true, column);
    case ColumnKind::kText: return SetText(column, false);
    case ColumnKind::kJson: return SetJson(column);
    case ColumnKind::kBytes: return SetBytes(column);
    case ColumnKind::kBits: return SetBits(column);
    // Few distinct values, as in the default files.
    case ColumnKind::kEnumeration:
    case ColumnKind::kOther: return SetText(column, true);
  }
}

}  // namespace

int DecimalByteWidth(int precision) {
  unsigned __int128 largest = 1;  // 10^precision, one above the largest value
  for (int digit = 0; digit < precision; ++digit) largest *= 10;
  int bytes = 1;
  // n bytes hold up to 2^(8n-1) - 1.
  while ((static_cast<unsigned __int128>(1) << (8 * bytes - 1)) < largest) ++bytes;
  return bytes;
}

ExactColumn DeriveExactColumn(const sql::ColumnInfo& info) {
  ExactColumn column;
  column.spec.name = info.name;
  column.spec.repetition =
      info.nullable ? parquet::Repetition::kOptional : parquet::Repetition::kRequired;
  column.spec.input = parquet::ValueInput::kPlain;
  SetColumnType(info, column);
  return column;
}

std::vector<ExactColumn> DeriveExactColumns(std::span<const sql::ColumnInfo> columns) {
  std::vector<ExactColumn> exact;
  exact.reserve(columns.size());
  for (const sql::ColumnInfo& column : columns) {
    exact.push_back(DeriveExactColumn(column));
  }
  return exact;
}

std::vector<parquet::ColumnSpec> SpecsOf(std::span<const ExactColumn> columns) {
  std::vector<parquet::ColumnSpec> specs;
  specs.reserve(columns.size());
  for (const ExactColumn& column : columns) specs.push_back(column.spec);
  return specs;
}

}  // namespace rowhaul::app
