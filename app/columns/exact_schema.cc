#include "app/columns/exact_schema.h"

#include <string>
#include <string_view>

namespace rowhaul::app {
namespace {

using parquet::ColumnLogicalType;
using parquet::ConvertedType;
using parquet::PhysicalType;
using LogicalKind = ColumnLogicalType::Kind;

constexpr int kMaxFixedDecimalPrecision = 38;

struct IntegerName {
  std::string_view name;
  int bit_width;
};

// Widths of the integer types by name. MEDIUMINT has 24 bits, which Parquet
// holds in its 32-bit type.
constexpr IntegerName kIntegerNames[] = {
    {"TINYINT", 8},  {"BYTE", 8},     {"SMALLINT", 16}, {"MEDIUMINT", 32},
    {"INT", 32},     {"INTEGER", 32}, {"BIGINT", 64},
};

int IntegerWidth(std::string_view type_name) {
  for (const IntegerName& entry : kIntegerNames) {
    if (entry.name == type_name) return entry.bit_width;
  }
  return 0;
}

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

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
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

void SetMysqlType(const sql::ColumnInfo& info, ExactColumn& column) {
  const std::string_view type = info.type_name;
  constexpr std::string_view kUnsigned = "UNSIGNED ";

  if (const int width = IntegerWidth(type); width != 0) {
    SetInteger(width, true, column);
  } else if (type.starts_with(kUnsigned) && IntegerWidth(type.substr(kUnsigned.size())) != 0) {
    SetInteger(IntegerWidth(type.substr(kUnsigned.size())), false, column);
  } else if (type == "YEAR") {
    SetInteger(16, true, column);
  } else if (type == "FLOAT" || type == "REAL") {
    SetFloat(column);
  } else if (type == "DOUBLE") {
    SetDouble(column);
  } else if (IsOneOf(type, {"DECIMAL", "NUMERIC", "NUMBER", "DEC"})) {
    SetDecimalOrText(info, column);
  } else if (type == "DATE") {
    SetDate(column);
  } else if (type == "DATETIME") {
    SetTimestamp(false, column);
  } else if (type == "TIMESTAMP") {
    SetTimestamp(true, column);
  } else if (type == "JSON") {
    column.encoding = ExactEncoding::kText;
    column.spec.type = PhysicalType::kByteArray;
    column.spec.converted_type = ConvertedType::kJson;
    column.spec.logical_type.kind = LogicalKind::kJson;
  } else if (IsOneOf(type, {"BINARY", "VARBINARY", "TINYBLOB", "BLOB", "MEDIUMBLOB",
                            "LONGBLOB", "GEOMETRY"})) {
    SetBytes(column);
  } else if (type == "BIT") {
    column.encoding = ExactEncoding::kBit;
    column.spec.type = PhysicalType::kInt64;
  } else if (IsOneOf(type, {"CHAR", "VARCHAR", "TEXT", "TINYTEXT", "MEDIUMTEXT",
                            "LONGTEXT", "TIME"})) {
    SetText(column, false);
  } else {
    // ENUM, SET and names of no known type: few distinct values, as in the
    // default files.
    SetText(column, true);
  }
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// DM reports its own names, in whatever letter case the server uses; the
// DM client decodes each value by its ODBC type, and these rows follow what
// it delivers: FLOAT and DOUBLE as 64-bit, REAL as 32-bit numbers, dates and
// times without zone as their wall clock, zoned ones with their offset.
void SetDmType(const sql::ColumnInfo& info, ExactColumn& column) {
  const std::string type = UpperCase(info.type_name);
  const bool zoned = type.find("WITH TIME ZONE") != std::string::npos ||
                     type.find("WITH LOCAL TIME ZONE") != std::string::npos;

  if (const int width = IntegerWidth(type); width != 0 && type != "MEDIUMINT") {
    SetInteger(width, true, column);
  } else if (type == "BIT" || type == "BOOLEAN") {
    // Parquet's BOOLEAN is not written here; 0 and 1 fit the narrowest
    // integer.
    SetInteger(8, true, column);
  } else if (type == "REAL") {
    SetFloat(column);
  } else if (IsOneOf(type, {"FLOAT", "DOUBLE", "DOUBLE PRECISION"})) {
    SetDouble(column);
  } else if (IsOneOf(type, {"DECIMAL", "NUMERIC", "NUMBER", "DEC"})) {
    SetDecimalOrText(info, column);
  } else if (type == "DATE") {
    SetDate(column);
  } else if (zoned && !type.starts_with("TIME ")) {
    SetTimestamp(true, column);
  } else if (type == "TIMESTAMP" || type == "DATETIME") {
    SetTimestamp(false, column);
  } else if (IsOneOf(type, {"BINARY", "VARBINARY", "BLOB", "IMAGE", "LONGVARBINARY"})) {
    SetBytes(column);
  } else if (zoned || type == "TIME" || type.starts_with("INTERVAL") ||
             IsOneOf(type, {"CHAR", "CHARACTER", "VARCHAR", "VARCHAR2", "TEXT", "CLOB",
                            "LONGVARCHAR"})) {
    SetText(column, false);
  } else {
    SetText(column, true);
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

ExactColumn DeriveExactColumn(const sql::ColumnInfo& info, TypeNames names) {
  ExactColumn column;
  column.spec.name = info.name;
  column.spec.repetition =
      info.nullable ? parquet::Repetition::kOptional : parquet::Repetition::kRequired;
  column.spec.input = parquet::ValueInput::kPlain;
  if (names == TypeNames::kDm) {
    SetDmType(info, column);
  } else {
    SetMysqlType(info, column);
  }
  return column;
}

std::vector<ExactColumn> DeriveExactColumns(std::span<const sql::ColumnInfo> columns,
                                            TypeNames names) {
  std::vector<ExactColumn> exact;
  exact.reserve(columns.size());
  for (const sql::ColumnInfo& column : columns) {
    exact.push_back(DeriveExactColumn(column, names));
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
