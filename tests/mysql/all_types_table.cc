/*
 * Builds the SQL that creates and fills all_types and hands out the column list that describes it.
 * One array, kColumns, drives the CREATE TABLE, so its order also fixes the order of the values in
 * the INSERTs for rows 1 and 2, which name no columns. A column added, moved or dropped there
 * needs the same change in both of those value lists; the later INSERTs name their columns and are
 * not tied to the order. The statements switch the session time zone between rows, so they have to
 * run in order on one connection.
 */
#include "tests/mysql/all_types_table.h"

#include <random>

namespace rowhaul::testing {
namespace {

// `count` random bytes (a fixed seed) with NUL and 0xFF among them, as hex.
std::string RandomHex(size_t count, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so the same bytes come back on
  // every run and platform.
  std::mt19937 random(seed);
  // These four digits are the first two bytes, which is why the loop starts at 2. A count of 300
  // gives 600 digits; a count below 2 still gives these two bytes.
  std::string hex = "00FF";
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 2; i < count; ++i) {
    const unsigned byte = random() & 0xFF;
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The two text expressions of a column must give the same string for the same value. Dates with a
// zero month or day are expected as NULL. ts is compared in microseconds since the epoch, so no
// session time zone enters into it. For g, DuckDB's slice counts from 1, so g[5:] skips the four
// SRID bytes that ST_AsWKB leaves out. Adding 0 turns YEAR and BIT into plain numbers before the
// cast.
const TypedColumn kColumns[] = {
    {"ti", "TINYINT", "TINYINT", "CAST(ti AS CHAR)", "ti::VARCHAR"},
    {"tu", "TINYINT UNSIGNED", "UTINYINT", "CAST(tu AS CHAR)", "tu::VARCHAR"},
    {"si", "SMALLINT", "SMALLINT", "CAST(si AS CHAR)", "si::VARCHAR"},
    {"su", "SMALLINT UNSIGNED", "USMALLINT", "CAST(su AS CHAR)", "su::VARCHAR"},
    {"mi", "MEDIUMINT", "INTEGER", "CAST(mi AS CHAR)", "mi::VARCHAR"},
    {"mu", "MEDIUMINT UNSIGNED", "UINTEGER", "CAST(mu AS CHAR)", "mu::VARCHAR"},
    {"i", "INT", "INTEGER", "CAST(i AS CHAR)", "i::VARCHAR"},
    {"iu", "INT UNSIGNED", "UINTEGER", "CAST(iu AS CHAR)", "iu::VARCHAR"},
    {"bi", "BIGINT", "BIGINT", "CAST(bi AS CHAR)", "bi::VARCHAR"},
    {"bu", "BIGINT UNSIGNED", "UBIGINT", "CAST(bu AS CHAR)", "bu::VARCHAR"},
    {"y", "YEAR", "SMALLINT", "CAST(y + 0 AS CHAR)", "y::VARCHAR"},
    {"f", "FLOAT", "FLOAT", "CAST(f AS CHAR)", "f::VARCHAR"},
    {"d", "DOUBLE", "DOUBLE", "CAST(d AS CHAR)", "d::VARCHAR"},
    {"d65", "DECIMAL(65,30)", "VARCHAR", "CAST(d65 AS CHAR)", "d65"},
    {"d38", "DECIMAL(38,10)", "DECIMAL(38,10)", "CAST(d38 AS CHAR)", "d38::VARCHAR"},
    {"d18", "DECIMAL(18,4) UNSIGNED", "DECIMAL(18,4)", "CAST(d18 AS CHAR)", "d18::VARCHAR"},
    {"d9", "DECIMAL(9,2)", "DECIMAL(9,2)", "CAST(d9 AS CHAR)", "d9::VARCHAR"},
    {"dt", "DATE", "DATE",
     "IF(MONTH(dt) = 0 OR DAY(dt) = 0, NULL, DATE_FORMAT(dt, '%Y-%m-%d'))",
     "strftime(dt, '%Y-%m-%d')"},
    {"dtm", "DATETIME(6)", "TIMESTAMP",
     "IF(MONTH(dtm) = 0 OR DAY(dtm) = 0, NULL, DATE_FORMAT(dtm, '%Y-%m-%d %H:%i:%s.%f'))",
     "strftime(dtm, '%Y-%m-%d %H:%M:%S.%f')"},
    {"ts", "TIMESTAMP(6) NULL", "TIMESTAMP WITH TIME ZONE",
     "CAST(UNIX_TIMESTAMP(ts) * 1000000 AS SIGNED)", "epoch_us(ts)::VARCHAR"},
    {"tm", "TIME(6)", "VARCHAR", "CAST(tm AS CHAR)", "tm"},
    {"c", "CHAR(5)", "VARCHAR", "c", "c"},
    {"vc", "VARCHAR(20)", "VARCHAR", "vc", "vc"},
    {"tx", "TEXT", "VARCHAR", "tx", "tx"},
    {"e", "ENUM('small','large')", "VARCHAR", "e", "e"},
    {"st", "SET('x','y')", "VARCHAR", "st", "st"},
    {"j", "JSON", "JSON", "j", "j::VARCHAR"},
    {"bn", "BINARY(4)", "BLOB", "MD5(bn)", "md5(bn)"},
    {"vb", "VARBINARY(300)", "BLOB", "MD5(vb)", "md5(vb)"},
    {"bl", "MEDIUMBLOB", "BLOB", "MD5(bl)", "md5(bl)"},
    {"g", "GEOMETRY", "BLOB", "MD5(ST_AsWKB(g))", "md5(g[5:])"},
    {"bt", "BIT(12)", "UBIGINT", "CAST(bt + 0 AS CHAR)", "bt::VARCHAR"},
    {"b64", "BIT(64)", "UBIGINT", "CAST(b64 + 0 AS CHAR)", "b64::VARCHAR"},
};

// Extremes in rows 1 and 2, NULL everywhere in row 3, zero dates and the
// two sides of daylight-saving changes (as offsets) in rows 4 and 5.
std::vector<std::string> Inserts() {
  // 5000 bytes fit only the MEDIUMBLOB column; vb gets exactly its limit of 300, from another
  // seed.
  const std::string big = "X'" + RandomHex(5000, 1) + "'";
  // TIMESTAMP literals are read in the session zone. '2024-10-27 02:30:00' is 00:30 UTC in row 5,
  // at +02:00, but 01:30 UTC in row 6, at +01:00: the same wall time, one hour apart. In March,
  // row 1 is half a second before 01:00 UTC and row 4 is exactly on it. Row 2 is one second after
  // the epoch.
  return {
      "SET time_zone = '+01:00'",
      "INSERT INTO all_types VALUES (1, -128, 255, -32768, 65535, -8388608, 16777215, "
      "-2147483648, 4294967295, -9223372036854775808, 18446744073709551615, 2155, 3.5, "
      "-1.25e300, '-12345678901234567890123456789012345.123456789012345678901234567891', "
      "'-9999999999999999999999999999.9999999999', 99999999999999.9999, -9999999.99, "
      "'9999-12-31', '2024-03-31 01:59:59.999999', '2024-03-31 01:59:59.5', "
      "'-838:59:59.000001', 'ab', 'h\xC3\xA9llo \xF0\x9F\x98\x80', 'x', 'large', 'x,y', "
      "'{\"k\": [1, 2.50, \"\\\\u00e9\"]}', X'00FF00FF', X'" + RandomHex(300, 2) + "', " +
      big + ", ST_GeomFromText('POINT(1 2)'), b'101010101010', "
      "X'FFFFFFFFFFFFFFFF')",
      "INSERT INTO all_types VALUES (2, 127, 0, 32767, 0, 8388607, 0, 2147483647, 0, "
      "9223372036854775807, 0, 1901, -1.5e-7, 5e-324, "
      "'99999999999999999999999999999999999.999999999999999999999999999999', "
      "'0.0000000001', 0, 0.01, '1000-01-01', '1000-01-01 00:00:00', "
      "'1970-01-01 01:00:01', '838:59:59', '', '', '', 'small', '', '[]', X'00000000', "
      "X'', X'00', ST_GeomFromText('LINESTRING(0 0, 1 1)'), b'0', b'0')",
      "INSERT INTO all_types (id) VALUES (3)",
      "SET time_zone = '+02:00'",
      "INSERT INTO all_types (id, dt, dtm, ts) VALUES "
      "(4, '0000-00-00', '0000-00-00 00:00:00', '2024-03-31 03:00:00'), "
      "(5, '2024-00-05', '2024-02-00 10:00:00', '2024-10-27 02:30:00')",
      "SET time_zone = '+01:00'",
      "INSERT INTO all_types (id, ts) VALUES (6, '2024-10-27 02:30:00')",
  };
}

}  // namespace

// The span views a static array, so it stays valid for the whole run. Index 0 is ti, the second
// column of the table, because id is not listed.
std::span<const TypedColumn> AllTypesColumns() { return kColumns; }

// The CREATE has to come first and has no OR REPLACE, so the current database must not hold an
// all_types table yet.
std::vector<std::string> AllTypesTable() {
  std::string create = "CREATE TABLE all_types (id INT NOT NULL PRIMARY KEY";
  for (const TypedColumn& column : kColumns) {
    create += std::string(", ") + column.name + " " + column.definition;
  }
  create += ")";
  std::vector<std::string> statements = {create};
  for (const std::string& insert : Inserts()) statements.push_back(insert);
  return statements;
}

}  // namespace rowhaul::testing
