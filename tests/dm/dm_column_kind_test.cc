/*
 * Checks how a column described by the DM driver is given a ColumnKind and, for integers, a bit
 * width. Both tests hand table rows to Check, which builds a ProtocolColumn, runs SetDmColumnKind
 * and compares the result. The first table covers cases where the type name settles the kind, the
 * second those where the value class, ODBC type or size has to.
 */
#include "backends/dm/dm_column_kind.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

namespace rowhaul::dm {
namespace {

using sql::ColumnKind;
using V = ValueClass;

// One column description and its expected outcome. The last two members default to zero, so rows
// for kinds without a width can leave them out; a row that needs a size must write the width
// first, as in 0, 8.
struct Case {
  const char* type_name;
  V value_class;
  int sql_type;
  ColumnKind kind;
  int bit_width = 0;
  uint64_t size = 0;
};

// Starts from a fresh ColumnInfo for each row, so nothing carries over from the row before. A kind
// mismatch does not stop the width from being compared too.
void Check(const Case& c) {
  SCOPED_TRACE(c.type_name);
  ProtocolColumn column;
  column.type_name = c.type_name;
  column.value_class = c.value_class;
  column.sql_type = c.sql_type;
  column.size = c.size;
  sql::ColumnInfo info;
  SetDmColumnKind(column, info);
  EXPECT_EQ(info.kind, c.kind);
  EXPECT_EQ(info.bit_width, c.bit_width);
}

// DM's names, in DM's meaning: FLOAT is a double and TIMESTAMP a wall-clock
// time, unlike MySQL's; letter case does not matter.
TEST(DmColumnKindTest, DmTypeNamesGiveTheirKinds) {
  // The name matters even where the value class is the same: TIMESTAMP WITH TIME ZONE and TIME
  // WITH TIME ZONE both arrive as kZonedText, yet the first is an instant and the second stays
  // text. An interval is text as well.
  const Case cases[] = {
      {"TINYINT", V::kInt, SQL_TINYINT, ColumnKind::kSignedInteger, 8},
      {"BYTE", V::kInt, SQL_TINYINT, ColumnKind::kSignedInteger, 8},
      {"SMALLINT", V::kInt, SQL_SMALLINT, ColumnKind::kSignedInteger, 16},
      {"INT", V::kInt, SQL_INTEGER, ColumnKind::kSignedInteger, 32},
      {"integer", V::kInt, SQL_INTEGER, ColumnKind::kSignedInteger, 32},
      {"BIGINT", V::kInt, SQL_BIGINT, ColumnKind::kSignedInteger, 64},
      {"BIT", V::kBit, SQL_BIT, ColumnKind::kBoolean},
      {"boolean", V::kBool, SQL_BIT, ColumnKind::kBoolean},
      {"REAL", V::kFloat32, SQL_REAL, ColumnKind::kFloat32},
      {"FLOAT", V::kFloat64, SQL_FLOAT, ColumnKind::kFloat64},
      {"DOUBLE", V::kFloat64, SQL_DOUBLE, ColumnKind::kFloat64},
      {"DOUBLE PRECISION", V::kFloat64, SQL_DOUBLE, ColumnKind::kFloat64},
      {"DEC", V::kDecimal, SQL_DECIMAL, ColumnKind::kDecimal},
      {"NUMERIC", V::kDecimal, SQL_NUMERIC, ColumnKind::kDecimal},
      {"NUMBER", V::kDecimal, SQL_NUMERIC, ColumnKind::kDecimal},
      {"DECIMAL", V::kDecimal, SQL_DECIMAL, ColumnKind::kDecimal},
      {"DATE", V::kDate, SQL_TYPE_DATE, ColumnKind::kDate},
      {"TIMESTAMP", V::kTimestamp, SQL_TYPE_TIMESTAMP, ColumnKind::kDateTime},
      {"DATETIME", V::kTimestamp, SQL_TYPE_TIMESTAMP, ColumnKind::kDateTime},
      {"TIMESTAMP WITH TIME ZONE", V::kZonedText, 95, ColumnKind::kInstant},
      {"DATETIME WITH TIME ZONE", V::kZonedText, SQL_TYPE_TIMESTAMP, ColumnKind::kInstant},
      {"timestamp with local time zone", V::kZonedText, SQL_TYPE_TIMESTAMP,
       ColumnKind::kInstant},
      {"TIME", V::kTimeText, SQL_TYPE_TIME, ColumnKind::kText},
      {"TIME WITH TIME ZONE", V::kZonedText, 94, ColumnKind::kText},
      {"INTERVAL DAY TO SECOND", V::kInterval, SQL_INTERVAL_DAY_TO_SECOND, ColumnKind::kText},
      {"BINARY", V::kBytes, SQL_BINARY, ColumnKind::kBytes},
      {"VARBINARY", V::kBytes, SQL_VARBINARY, ColumnKind::kBytes},
      {"BLOB", V::kLongBytes, SQL_LONGVARBINARY, ColumnKind::kBytes},
      {"IMAGE", V::kLongBytes, SQL_LONGVARBINARY, ColumnKind::kBytes},
      {"LONGVARBINARY", V::kLongBytes, SQL_LONGVARBINARY, ColumnKind::kBytes},
      {"CHAR", V::kText, SQL_CHAR, ColumnKind::kText},
      {"VARCHAR2", V::kText, SQL_VARCHAR, ColumnKind::kText},
      {"TEXT", V::kLongText, SQL_LONGVARCHAR, ColumnKind::kText},
      {"CLOB", V::kLongText, SQL_LONGVARCHAR, ColumnKind::kText},
      {"LONGVARCHAR", V::kLongText, SQL_LONGVARCHAR, ColumnKind::kText},
  };
  for (const Case& c : cases) Check(c);
}

// Where the name is not DM's, or the driver describes values the name's
// kind cannot hold, the ODBC description decides, so that the values keep
// their form. These are MariaDB Connector/ODBC's descriptions.
TEST(DmColumnKindTest, OtherColumnsGoByTheirDescription) {
  // The value class can overrule a known name: tinyint with kUint becomes unsigned with 8 bits,
  // and float with kFloat32 stays a 32-bit float. For bit sent as bytes the size decides, 1 giving
  // a boolean and 8 or 64 giving kBits, whose bit_width stays 0. The year row is signed although
  // its values come as kUint. CLASS and geometry share an ODBC type, but kStructured leads to
  // kOther and kLongBytes to bytes.
  const Case cases[] = {
      {"tinyint", V::kUint, SQL_TINYINT, ColumnKind::kUnsignedInteger, 8},
      {"integer", V::kUint, SQL_INTEGER, ColumnKind::kUnsignedInteger, 32},
      {"bigint", V::kUint, SQL_BIGINT, ColumnKind::kUnsignedInteger, 64},
      {"mediumint", V::kInt, SQL_INTEGER, ColumnKind::kSignedInteger, 32},
      {"mediumint", V::kUint, SQL_INTEGER, ColumnKind::kUnsignedInteger, 32},
      {"year", V::kUint, SQL_SMALLINT, ColumnKind::kSignedInteger, 16},
      {"bit", V::kBit, SQL_BIT, ColumnKind::kBoolean, 0, 1},
      {"bit", V::kBytes, SQL_BINARY, ColumnKind::kBits, 0, 8},
      {"bit", V::kBytes, SQL_BINARY, ColumnKind::kBits, 0, 64},
      {"bit", V::kBytes, SQL_BINARY, ColumnKind::kBoolean, 0, 1},
      {"geometry", V::kLongBytes, SQL_LONGVARBINARY, ColumnKind::kBytes},
      {"float", V::kFloat32, SQL_REAL, ColumnKind::kFloat32},
      {"TIMESTAMP_", V::kTimestamp, SQL_TYPE_TIMESTAMP, ColumnKind::kDateTime},
      {"OFFSET", V::kZonedText, -155, ColumnKind::kInstant},
      {"ROWID", V::kText, SQL_VARCHAR, ColumnKind::kOther},
      {"CLASS", V::kStructured, SQL_LONGVARBINARY, ColumnKind::kOther},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace rowhaul::dm
