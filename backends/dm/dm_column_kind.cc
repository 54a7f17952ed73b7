#include "backends/dm/dm_column_kind.h"

#include <initializer_list>
#include <string>

namespace rowhaul::dm {
namespace {

using sql::ColumnKind;

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

int IntegerWidth(std::string_view type) {
  if (IsOneOf(type, {"TINYINT", "BYTE"})) return 8;
  if (type == "SMALLINT") return 16;
  if (IsOneOf(type, {"INT", "INTEGER"})) return 32;
  if (type == "BIGINT") return 64;
  return 0;
}

ColumnKind KindOfName(const std::string& type) {
  const bool zoned = type.find("WITH TIME ZONE") != std::string::npos ||
                     type.find("WITH LOCAL TIME ZONE") != std::string::npos;
  if (IntegerWidth(type) != 0) return ColumnKind::kSignedInteger;
  if (IsOneOf(type, {"BIT", "BOOLEAN"})) return ColumnKind::kBoolean;
  if (type == "REAL") return ColumnKind::kFloat32;
  if (IsOneOf(type, {"FLOAT", "DOUBLE", "DOUBLE PRECISION"})) return ColumnKind::kFloat64;
  if (IsOneOf(type, {"DECIMAL", "NUMERIC", "NUMBER", "DEC"})) return ColumnKind::kDecimal;
  if (type == "DATE") return ColumnKind::kDate;
  if (zoned && !type.starts_with("TIME ")) return ColumnKind::kInstant;
  if (IsOneOf(type, {"TIMESTAMP", "DATETIME"})) return ColumnKind::kDateTime;
  if (IsOneOf(type, {"BINARY", "VARBINARY", "BLOB", "IMAGE", "LONGVARBINARY"})) {
    return ColumnKind::kBytes;
  }
  if (zoned || type == "TIME" || type.starts_with("INTERVAL") ||
      IsOneOf(type, {"CHAR", "CHARACTER", "VARCHAR", "VARCHAR2", "TEXT", "CLOB",
                     "LONGVARCHAR"})) {
    return ColumnKind::kText;
  }
  return ColumnKind::kOther;
}

}  // namespace

void SetDmColumnKind(sql::ColumnInfo& info) {
  const std::string type = UpperCase(info.type_name);
  info.kind = KindOfName(type);
  info.bit_width = IntegerWidth(type);
}

}  // namespace rowhaul::dm
