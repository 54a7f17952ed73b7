#include "backends/dm/dm_column_kind.h"

#include <gtest/gtest.h>

namespace rowhaul::dm {
namespace {

// DM's names, in DM's meaning: FLOAT is a double and TIMESTAMP a wall-clock
// time, unlike MySQL's; letter case does not matter.
TEST(DmColumnKindTest, TypeNamesGiveTheirKinds) {
  using sql::ColumnKind;
  struct Case {
    const char* type_name;
    ColumnKind kind;
    int bit_width;
  };
  const Case cases[] = {
      {"TINYINT", ColumnKind::kSignedInteger, 8},
      {"BYTE", ColumnKind::kSignedInteger, 8},
      {"SMALLINT", ColumnKind::kSignedInteger, 16},
      {"INT", ColumnKind::kSignedInteger, 32},
      {"integer", ColumnKind::kSignedInteger, 32},
      {"BIGINT", ColumnKind::kSignedInteger, 64},
      {"BIT", ColumnKind::kBoolean, 0},
      {"boolean", ColumnKind::kBoolean, 0},
      {"REAL", ColumnKind::kFloat32, 0},
      {"FLOAT", ColumnKind::kFloat64, 0},
      {"DOUBLE", ColumnKind::kFloat64, 0},
      {"DOUBLE PRECISION", ColumnKind::kFloat64, 0},
      {"DEC", ColumnKind::kDecimal, 0},
      {"NUMERIC", ColumnKind::kDecimal, 0},
      {"NUMBER", ColumnKind::kDecimal, 0},
      {"DECIMAL", ColumnKind::kDecimal, 0},
      {"DATE", ColumnKind::kDate, 0},
      {"TIMESTAMP", ColumnKind::kDateTime, 0},
      {"DATETIME", ColumnKind::kDateTime, 0},
      {"TIMESTAMP WITH TIME ZONE", ColumnKind::kInstant, 0},
      {"DATETIME WITH TIME ZONE", ColumnKind::kInstant, 0},
      {"timestamp with local time zone", ColumnKind::kInstant, 0},
      {"TIME", ColumnKind::kText, 0},
      {"TIME WITH TIME ZONE", ColumnKind::kText, 0},
      {"INTERVAL DAY TO SECOND", ColumnKind::kText, 0},
      {"BINARY", ColumnKind::kBytes, 0},
      {"VARBINARY", ColumnKind::kBytes, 0},
      {"BLOB", ColumnKind::kBytes, 0},
      {"IMAGE", ColumnKind::kBytes, 0},
      {"LONGVARBINARY", ColumnKind::kBytes, 0},
      {"CHAR", ColumnKind::kText, 0},
      {"VARCHAR2", ColumnKind::kText, 0},
      {"TEXT", ColumnKind::kText, 0},
      {"CLOB", ColumnKind::kText, 0},
      {"LONGVARCHAR", ColumnKind::kText, 0},
      // Not DM's: MySQL's MEDIUMINT, and names of no known type.
      {"MEDIUMINT", ColumnKind::kOther, 0},
      {"ROWID", ColumnKind::kOther, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    sql::ColumnInfo info;
    info.type_name = c.type_name;
    SetDmColumnKind(info);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.bit_width, c.bit_width);
  }
}

}  // namespace
}  // namespace rowhaul::dm
