/*
 * Checks the path from a SQL column description to a Parquet column, and from a SQL value to the
 * bytes stored in it. DeriveExactColumn picks the column's types, and EncodeExactValue then uses
 * that column to turn a value into a field or to refuse it. The value tables build their input
 * with the small helpers and compare the field as hex text, through PlainBytes and Hex. The last
 * tests run whole rows through ExactRowEncoder, where a date without an exact value becomes NULL
 * or, in a NOT NULL column, an error.
 */
#include "app/columns/exact_value.h"

#include <gtest/gtest.h>

#include <string>

#include "app/columns/exact_row_encoder.h"
#include "app/columns/exact_schema.h"
#include "base/little_endian.h"

namespace rowhaul::app {
namespace {

using Kind = sql::Value::Kind;
using parquet::ColumnLogicalType;
using parquet::ConvertedType;
using parquet::PhysicalType;

// The PLAIN bytes a field stands for in `column`: INT32 Int64s must fit.
std::string PlainBytes(const parquet::Field& field, const ExactColumn& column) {
  // Stays empty for a null field, which looks the same as an empty byte string; the callers
  // therefore check the outcome before they compare bytes.
  std::string bytes;
  switch (field.kind()) {
    case parquet::Field::Kind::kInt64:
      // Fields have no 32-bit integer kind of their own here, so the column decides whether four
      // or eight bytes are written.
      if (column.spec.type == PhysicalType::kInt32) {
        // The narrowing cast would drop high bits without a sound, so the value must survive the
        // round trip. An unsigned 4294967295 therefore has to arrive as -1, whose four bytes are
        // ffffffff; arriving as 4294967295 it would give the same bytes but fail here.
        EXPECT_EQ(field.int64_value(), static_cast<int32_t>(field.int64_value()));
        AppendLittleEndian(static_cast<int32_t>(field.int64_value()), &bytes);
      } else {
        AppendLittleEndian(field.int64_value(), &bytes);
      }
      break;
    case parquet::Field::Kind::kFloat:
      AppendLittleEndian(field.float_value(), &bytes);
      break;
    case parquet::Field::Kind::kDouble:
      AppendLittleEndian(field.double_value(), &bytes);
      break;
    case parquet::Field::Kind::kBytes:
      // Taken as they are for fixed and variable lengths alike. The length that PLAIN puts before
      // a variable-length value is not added, so the expected hex holds the content alone.
      bytes = field.bytes();
      break;
    case parquet::Field::Kind::kNull:
      break;
  }
  return bytes;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a byte such as 0xc4 held in a signed char would be negative, and
  // its shifted value would index before the digit table.
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Sets the kind and nothing else. Each builder below then fills the member that belongs to its
// kind; a mismatch between the two would test a value that was never set.
sql::Value Of(Kind kind) {
  sql::Value value;
  value.kind = kind;
  return value;
}
sql::Value Int(int64_t number) {
  sql::Value value = Of(Kind::kInt);
  value.int_value = number;
  return value;
}
sql::Value Uint(uint64_t number) {
  sql::Value value = Of(Kind::kUint);
  value.uint_value = number;
  return value;
}
sql::Value Float32(float number) {
  sql::Value value = Of(Kind::kFloat32);
  value.float32_value = number;
  return value;
}
sql::Value Float64(double number) {
  sql::Value value = Of(Kind::kFloat64);
  value.float64_value = number;
  return value;
}
// Text and Bytes fill the same member and differ only in kind, which lets the tables feed one
// column type from either form.
sql::Value Text(std::string_view text) {
  sql::Value value = Of(Kind::kText);
  value.bytes = text;
  return value;
}
// A literal passed directly ends at its first zero byte, so data that contains one needs an
// explicit length, as the "bytes unchanged" row does.
sql::Value Bytes(std::string_view bytes) {
  sql::Value value = Of(Kind::kBytes);
  value.bytes = bytes;
  return value;
}
sql::Value Time(sql::TimePoint time) {
  sql::Value value = Of(Kind::kTime);
  value.time = time;
  return value;
}

// The second argument means the bit width for the two integer kinds and the precision for the
// others: (kSignedInteger, 8) is an 8-bit integer, (kDecimal, 9, 2) a DECIMAL(9,2). Columns start
// out nullable, and a test that needs NOT NULL changes that itself.
sql::ColumnInfo Info(sql::ColumnKind kind, int bit_width_or_precision = 0, int scale = 0) {
  sql::ColumnInfo info;
  info.name = std::string(1, 'c');
  info.nullable = true;
  info.kind = kind;
  if (kind == sql::ColumnKind::kSignedInteger || kind == sql::ColumnKind::kUnsignedInteger) {
    info.bit_width = bit_width_or_precision;
  } else {
    info.precision = bit_width_or_precision;
  }
  info.scale = scale;
  return info;
}

// Labels a table row in failure reports. The kind alone would not do, since several rows share
// kDecimal or an integer kind and differ in precision or width.
std::string KindName(const sql::ColumnInfo& info) {
  return std::to_string(static_cast<int>(info.kind)) + " " +
         std::to_string(info.bit_width) + " " + std::to_string(info.precision);
}

// The kind of a MySQL type name, for the value tables below.
sql::ColumnInfo Info(std::string_view name, int precision = 0, int scale = 0) {
  using CK = sql::ColumnKind;
  // DATETIME is a civil time without a zone while TIMESTAMP is an instant, so the two take
  // different paths. TIME maps to text because its values can lie outside a day, as -838:59:59
  // does.
  const struct {
    std::string_view name;
    CK kind;
    int bit_width;
  } kKinds[] = {
      {"TINYINT", CK::kSignedInteger, 8},     {"UNSIGNED TINYINT", CK::kUnsignedInteger, 8},
      {"UNSIGNED SMALLINT", CK::kUnsignedInteger, 16},
      {"INT", CK::kSignedInteger, 32},        {"UNSIGNED INT", CK::kUnsignedInteger, 32},
      {"BIGINT", CK::kSignedInteger, 64},     {"UNSIGNED BIGINT", CK::kUnsignedInteger, 64},
      {"YEAR", CK::kSignedInteger, 16},       {"FLOAT", CK::kFloat32, 0},
      {"DOUBLE", CK::kFloat64, 0},            {"DECIMAL", CK::kDecimal, 0},
      {"DATE", CK::kDate, 0},                 {"DATETIME", CK::kDateTime, 0},
      {"TIMESTAMP", CK::kInstant, 0},         {"TIME", CK::kText, 0},
      {"VARCHAR", CK::kText, 0},              {"BLOB", CK::kBytes, 0},
      {"BIT", CK::kBits, 0},
  };
  for (const auto& entry : kKinds) {
    if (entry.name != name) continue;
    // The enum argument selects the other overload. For kinds that are not integers that call
    // stores the width 0 as the precision, so precision and scale have to be assigned afterwards.
    sql::ColumnInfo info = Info(entry.kind, entry.bit_width);
    info.type_name = std::string(name);
    info.precision = precision;
    info.scale = scale;
    return info;
  }
  // A misspelled name in a table fails the test here; otherwise the row would quietly run against
  // a default column.
  ADD_FAILURE() << "no kind for " << name;
  return {};
}

TEST(ExactSchemaTest, KindTable) {
  using CK = sql::ColumnKind;
  using LK = ColumnLogicalType::Kind;
  // The shared number is read as a bit width for integer rows and as a precision for decimal rows;
  // in other rows it is not checked, nor is the sign outside integers. The decimal rows sit on the
  // borders: 9 digits use INT32, 18 use INT64, 19 to 38 use fixed-length bytes, while 65 digits or
  // an unknown precision of 0 fall back to text. Only the enumeration and "other" rows expect a
  // dictionary.
  const struct Case {
    sql::ColumnInfo info;
    PhysicalType type;
    LK logical;
    int bit_width_or_precision;
    bool is_signed;
    int type_length;
    bool dictionary;
  } cases[] = {
      {Info(CK::kSignedInteger, 8), PhysicalType::kInt32, LK::kInteger, 8, true, 0, false},
      {Info(CK::kUnsignedInteger, 16), PhysicalType::kInt32, LK::kInteger, 16, false, 0, false},
      {Info(CK::kSignedInteger, 32), PhysicalType::kInt32, LK::kInteger, 32, true, 0, false},
      {Info(CK::kUnsignedInteger, 32), PhysicalType::kInt32, LK::kInteger, 32, false, 0, false},
      {Info(CK::kSignedInteger, 64), PhysicalType::kInt64, LK::kInteger, 64, true, 0, false},
      {Info(CK::kUnsignedInteger, 64), PhysicalType::kInt64, LK::kInteger, 64, false, 0, false},
      {Info(CK::kBoolean), PhysicalType::kInt32, LK::kInteger, 8, true, 0, false},
      {Info(CK::kFloat32), PhysicalType::kFloat, LK::kNone, 0, true, 0, false},
      {Info(CK::kFloat64), PhysicalType::kDouble, LK::kNone, 0, true, 0, false},
      {Info(CK::kDecimal, 9, 2), PhysicalType::kInt32, LK::kDecimal, 9, true, 0, false},
      {Info(CK::kDecimal, 18, 4), PhysicalType::kInt64, LK::kDecimal, 18, true, 0, false},
      {Info(CK::kDecimal, 19, 0), PhysicalType::kFixedLenByteArray, LK::kDecimal, 19, true, 9,
       false},
      {Info(CK::kDecimal, 38, 10), PhysicalType::kFixedLenByteArray, LK::kDecimal, 38, true,
       16, false},
      {Info(CK::kDecimal, 65, 30), PhysicalType::kByteArray, LK::kString, 0, true, 0, false},
      {Info(CK::kDecimal), PhysicalType::kByteArray, LK::kString, 0, true, 0, false},
      {Info(CK::kDate), PhysicalType::kInt32, LK::kDate, 0, true, 0, false},
      {Info(CK::kDateTime), PhysicalType::kInt64, LK::kTimestamp, 0, true, 0, false},
      {Info(CK::kInstant), PhysicalType::kInt64, LK::kTimestamp, 0, true, 0, false},
      {Info(CK::kText), PhysicalType::kByteArray, LK::kString, 0, true, 0, false},
      {Info(CK::kEnumeration), PhysicalType::kByteArray, LK::kString, 0, true, 0, true},
      {Info(CK::kOther), PhysicalType::kByteArray, LK::kString, 0, true, 0, true},
      {Info(CK::kJson), PhysicalType::kByteArray, LK::kJson, 0, true, 0, false},
      {Info(CK::kBytes), PhysicalType::kByteArray, LK::kNone, 0, true, 0, false},
      {Info(CK::kBits), PhysicalType::kInt64, LK::kInteger, 64, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KindName(c.info));
    const ExactColumn column = DeriveExactColumn(c.info);
    EXPECT_EQ(column.spec.type, c.type);
    EXPECT_EQ(column.spec.input, parquet::ValueInput::kPlain);
    // Follows from the nullable flag that Info sets on each of these columns.
    EXPECT_EQ(column.spec.repetition, parquet::Repetition::kOptional);
    EXPECT_EQ(column.spec.logical_type.kind, c.logical);
    EXPECT_EQ(column.spec.type_length, c.type_length);
    // Compares two truth values, so a row without a dictionary is free to use another encoding.
    EXPECT_EQ(column.spec.encoding == parquet::Encoding::kPlainDictionary, c.dictionary);
    if (c.logical == LK::kInteger) {
      EXPECT_EQ(column.spec.logical_type.bit_width, c.bit_width_or_precision);
      EXPECT_EQ(column.spec.logical_type.is_signed, c.is_signed);
    }
    if (c.logical == LK::kDecimal) {
      EXPECT_EQ(column.spec.logical_type.precision, c.bit_width_or_precision);
      // The scale is taken from the input, since it must reach the Parquet column unchanged.
      EXPECT_EQ(column.spec.logical_type.scale, c.info.scale);
      EXPECT_EQ(column.spec.converted_type, ConvertedType::kDecimal);
    }
  }
  // Only a UTC instant carries the converted type TIMESTAMP_MICROS.
  EXPECT_TRUE(DeriveExactColumn(Info(CK::kInstant)).spec.logical_type.adjusted_to_utc);
  EXPECT_TRUE(DeriveExactColumn(Info(CK::kInstant)).utc);
  EXPECT_FALSE(DeriveExactColumn(Info(CK::kDateTime)).spec.logical_type.adjusted_to_utc);
  // In Parquet this converted type implies UTC, so a reader would take a civil time carrying it
  // for an instant and might shift it.
  EXPECT_FALSE(DeriveExactColumn(Info(CK::kDateTime)).spec.converted_type.has_value());
}

// What the DM client delivers fits its columns: a double in FLOAT, a truth
// value in BOOLEAN, a zoned time moved to UTC.
TEST(ExactValueTest, DmValuesInTheirColumns) {
  // Built by hand because the helpers above have none for truth values.
  sql::Value truth = Of(Kind::kBool);
  truth.bool_value = true;
  // Both timestamp rows end in the same bytes. The first stores its wall clock 01:59:59 as it is;
  // the second reads 07:29:59 at an offset of 330 minutes, and five and a half hours less is again
  // 01:59:59. A truth value and the integer 1 likewise give the same four bytes.
  const struct Case {
    const char* name;
    sql::ColumnInfo info;
    sql::Value value;
    std::string hex;
  } cases[] = {
      {"float is a double", Info(sql::ColumnKind::kFloat64), Float64(0.1), "9a9999999999b93f"},
      {"boolean", Info(sql::ColumnKind::kBoolean), truth, "01000000"},
      {"bit", Info(sql::ColumnKind::kBoolean), Int(1), "01000000"},
      {"timestamp keeps its wall clock", Info(sql::ColumnKind::kDateTime),
       Time({.year = 2024, .month = 3, .day = 31, .hour = 1, .minute = 59, .second = 59,
             .nanosecond = 123456000}),
       "00c8f23aeb140600"},
      {"zoned timestamp moved to UTC", Info(sql::ColumnKind::kInstant),
       Time({.year = 2024, .month = 3, .day = 31, .hour = 7, .minute = 29, .second = 59,
             .nanosecond = 123456000, .offset_minutes = 330}),
       "00c8f23aeb140600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactColumn column = DeriveExactColumn(c.info);
    std::string scratch;
    parquet::Field field;
    Result<ExactOutcome> outcome = EncodeExactValue(column, c.value, &scratch, &field);
    // Stops the test at the first refused value, because the outcome may not be read from a failed
    // result.
    ASSERT_TRUE(outcome.ok()) << outcome.status().message();
    EXPECT_EQ(*outcome, ExactOutcome::kValue);
    EXPECT_EQ(Hex(PlainBytes(field, column)), c.hex);
  }
}

// Nine digits reach 999999999, below 2^31, so four bytes do. Ten digits reach 9999999999, which is
// above 2^31 but below 2^39, so five are needed. A width too small would corrupt the largest
// values, and one too large would waste space in every row.
TEST(ExactSchemaTest, DecimalByteWidthIsTheSmallestThatHoldsEveryValue) {
  // 10^p - 1 must fit in 8n-1 bits.
  const int expected[39] = {0,  1,  1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,
                            6,  6,  7,  7,  8,  8,  9,  9,  9,  10, 10, 11, 11,
                            11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16};
  // Entry 0 of the table is a filler, so that a precision can be used directly as the index.
  for (int precision = 1; precision <= 38; ++precision) {
    SCOPED_TRACE(precision);
    EXPECT_EQ(DecimalByteWidth(precision), expected[precision]);
  }
}

// Each row gives a value in one of the forms a server may deliver, native or text, and expects the
// same stored bytes for the same value.
TEST(ExactValueTest, Encodings) {
  // Used for the DATETIME row, and repeated by three others: as text with six fraction digits, as
  // text with nine, and as a TIMESTAMP reading 03:59:59 at an offset of 120 minutes. The four must
  // give identical bytes, counted in microseconds, so 123456789 nanoseconds are cut to 123456.
  const sql::TimePoint kDst{.year = 2024, .month = 3, .day = 31, .hour = 1, .minute = 59,
                            .second = 59, .nanosecond = 123456000};
  // Decimals are stored as the number without its point: 12.5 at scale 2 is 1250, or 0x04e2,
  // giving e2040000. Integers are little-endian, but decimals in fixed-length bytes are big-endian
  // two's complement, so the smallest positive one ends in 01. BIT arrives big-endian and is
  // turned round: 0a aa becomes aa0a followed by zeros. In text, a byte that is not valid UTF-8 is
  // replaced by the three bytes efbfbd.
  const struct Case {
    const char* name;
    sql::ColumnInfo info;
    sql::Value value;
    std::string hex;  // the PLAIN bytes the field stands for
  } cases[] = {
      {"tinyint min", Info("TINYINT"), Int(-128), "80ffffff"},
      {"unsigned tinyint max", Info("UNSIGNED TINYINT"), Int(255), "ff000000"},
      {"unsigned int keeps its bits", Info("UNSIGNED INT"), Uint(4294967295u), "ffffffff"},
      {"bigint min", Info("BIGINT"), Int(INT64_MIN), "0000000000000080"},
      {"int min", Info("INT"), Int(INT32_MIN), "00000080"},
      {"unsigned smallint from a signed kind", Info("UNSIGNED SMALLINT"), Int(65535),
       "ffff0000"},
      {"unsigned bigint max", Info("UNSIGNED BIGINT"), Uint(UINT64_MAX), "ffffffffffffffff"},
      {"integer from text", Info("INT"), Text("-2"), "feffffff"},
      {"year", Info("YEAR"), Uint(2155), "6b080000"},
      {"float", Info("FLOAT"), Float32(1.5f), "0000c03f"},
      {"float from an exact double", Info("FLOAT"), Float64(-2.0), "000000c0"},
      {"float from its text", Info("FLOAT"), Text("0.1"), "cdcccc3d"},
      {"smallest float from its text", Info("FLOAT"), Text("1.4e-45"), "01000000"},
      {"double", Info("DOUBLE"), Float64(-2.0),
       "00000000000000c0"},
      {"decimal(9,2)", Info("DECIMAL", 9, 2), Bytes("-9999999.99"), "013665c4"},
      {"decimal pads its scale", Info("DECIMAL", 9, 2), Bytes("12.5"), "e2040000"},
      {"decimal(18,4)", Info("DECIMAL", 18, 4), Bytes("1.0000"), "1027000000000000"},
      {"decimal(38,10) one", Info("DECIMAL", 38, 10), Text("0.0000000001"),
       "00000000000000000000000000000001"},
      {"decimal(38,10) minus one", Info("DECIMAL", 38, 10), Text("-0.0000000001"),
       "ffffffffffffffffffffffffffffffff"},
      {"decimal(38,0) largest", Info("DECIMAL", 38, 0),
       Text("99999999999999999999999999999999999999"), "4b3b4ca85a86c47a098a223fffffffff"},
      {"decimal(19,0) in nine bytes", Info("DECIMAL", 19, 0), Text("-1"), "ffffffffffffffffff"},
      {"decimal(65,30) as text", Info("DECIMAL", 65, 30), Bytes("-1.50"),
       "2d312e3530"},
      {"date", Info("DATE"), Time({.year = 2024, .month = 3, .day = 5}), "4b4d0000"},
      {"date before the epoch", Info("DATE"), Text("1969-12-31"), "ffffffff"},
      {"date of year 1000", Info("DATE"), Text("1000-01-01"), "1398faff"},
      {"datetime is local", Info("DATETIME"), Time(kDst), "00c8f23aeb140600"},
      {"datetime from text", Info("DATETIME"), Text("2024-03-31 01:59:59.123456"),
       "00c8f23aeb140600"},
      {"datetime text drops nanoseconds", Info("DATETIME"),
       Text("2024-03-31T01:59:59.123456789"), "00c8f23aeb140600"},
      {"leap day", Info("DATE"), Text("2024-02-29"), "464d0000"},
      {"timestamp shifted to UTC",
       Info("TIMESTAMP"),
       Time({.year = 2024, .month = 3, .day = 31, .hour = 3, .minute = 59, .second = 59,
             .nanosecond = 123456000, .offset_minutes = 120}),
       "00c8f23aeb140600"},
      {"bit", Info("BIT"), Bytes("\x0a\xaa"), "aa0a000000000000"},
      {"bit 64", Info("BIT"), Bytes("\xff\xff\xff\xff\xff\xff\xff\xff"), "ffffffffffffffff"},
      {"bytes unchanged", Info("BLOB"), Bytes(std::string_view("\x00\xff", 2)), "00ff"},
      {"text repaired", Info("VARCHAR"), Bytes("a\xff"), "61efbfbd"},
      {"time as text", Info("TIME"), Text("-838:59:59"), "2d3833383a35393a3539"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactColumn column = DeriveExactColumn(c.info);
    // Declared anew for each row, so nothing left from the previous value can make a wrong result
    // look right.
    std::string scratch;
    parquet::Field field;
    Result<ExactOutcome> outcome = EncodeExactValue(column, c.value, &scratch, &field);
    ASSERT_TRUE(outcome.ok()) << outcome.status().message();
    // Success alone is not enough, since the encoder can also succeed without producing a value.
    EXPECT_EQ(*outcome, ExactOutcome::kValue);
    EXPECT_EQ(Hex(PlainBytes(field, column)), c.hex);
  }
}

// A value that does not fit is refused with its own text in the message; it is not rounded, cut or
// wrapped.
TEST(ExactValueTest, ValuesTheColumnCannotHoldFail) {
  // Several rows go one step past a limit: 128 for a signed byte, 2^63 for a signed BIGINT, ten
  // digits for DECIMAL(9,2). A double 0.1 is refused for FLOAT because narrowing changes it,
  // although the text "0.1" is accepted above, where the nearest float is the value meant. Text
  // such as 1e-50 is refused too, where rounding would give 0. Nine bytes of BIT are 72 bits, more
  // than the 64 the column has.
  const struct Case {
    const char* name;
    sql::ColumnInfo info;
    sql::Value value;
    std::string message;
  } cases[] = {
      {"tinyint above range", Info("TINYINT"), Int(128),
       "value \"128\" is out of range for signed 8-bit integers"},
      {"int below range", Info("INT"), Int(int64_t{INT32_MIN} - 1),
       "value \"-2147483649\" is out of range for signed 32-bit integers"},
      {"bigint from a large unsigned", Info("BIGINT"), Uint(uint64_t{INT64_MAX} + 1),
       "value \"9223372036854775808\" is out of range for signed 64-bit integers"},
      {"negative unsigned", Info("UNSIGNED INT"), Int(-1),
       "value \"-1\" is out of range for unsigned 32-bit integers"},
      {"integer text", Info("BIGINT"), Text("12x"), "value \"12x\" is not an integer"},
      {"decimal over precision", Info("DECIMAL", 9, 2), Text("10000000.00"),
       "value \"10000000.00\" has more digits than the precision"},
      {"decimal over scale", Info("DECIMAL", 9, 2), Text("1.005"),
       "value \"1.005\" has more fraction digits than the scale"},
      {"decimal from a float", Info("DECIMAL", 9, 2),
       Float64(0.1), "value \"0.1\" is not an exact decimal"},
      {"float rounding a double", Info("FLOAT"), Float64(0.1),
       "value \"0.1\" does not fit a 32-bit float exactly"},
      {"float text above the range", Info("FLOAT"), Text("3.5e38"),
       "value \"3.5e38\" is out of range for 32-bit floats"},
      {"float text below the smallest", Info("FLOAT"), Text("1e-50"),
       "value \"1e-50\" is out of range for 32-bit floats"},
      {"date text", Info("DATE"), Text("5 March"), "value \"5 March\" is not a date or time"},
      {"time without a date", Info("DATETIME"), Text("13:45:30"),
       "value \"13:45:30\" is not a date or time"},
      {"time without seconds", Info("DATETIME"), Text("2024-03-05 13:45"),
       "value \"2024-03-05 13:45\" is not a date or time"},
      {"civil time with an offset", Info("DATETIME"), Text("2024-03-05 13:45:30+02:00"),
       "value \"2024-03-05 13:45:30+02:00\" is not a date or time"},
      {"wide bit", Info("BIT"), Bytes("123456789"),
       "value \"123456789\" is not a bit value of up to 64 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scratch;
    parquet::Field field;
    Result<ExactOutcome> outcome =
        EncodeExactValue(DeriveExactColumn(c.info), c.value, &scratch, &field);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.status().message(), c.message);
  }
}

// Fixed dates pin the absolute count, with day 0 at 1970-01-01 and negative numbers before it. The
// walks further down then check that neighbouring dates stay one apart, which the fixed dates
// alone would not show.
TEST(ExactValueTest, DaysFromCivilAgreesWithKnownDates) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(DaysFromCivil(1600, 2, 29), -135081);
  EXPECT_EQ(DaysFromCivil(9999, 12, 31), 2932896);
  EXPECT_EQ(DaysFromCivil(0, 1, 1), -719528);
  // Walking the calendar day by day, with month lengths and the Gregorian
  // leap rule counted here independently, each date is one more than the
  // one before: across month and year ends and every kind of February
  // (1900 and 2100 not leap, 2000 and 2400 leap, 2024 leap).
  const auto is_leap = [](int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  };
  const auto month_length = [&](int year, int month) {
    constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table starts at index 0 and months at 1. February is decided first, so its entry of 28
    // is used in common years only.
    return month == 2 && is_leap(year) ? 29 : kLengths[month - 1];
  };
  // Each walk starts on 1 December of the given year, and 500 days carry it into April of the
  // second year after. It thus crosses two Februaries, for example those of 2000 and 2001.
  for (const int first_year : {1899, 1999, 2023, 2099, 2399}) {
    SCOPED_TRACE(first_year);
    int year = first_year, month = 12, day = 1;
    // The start comes from the function under test, so a walk checks the steps between dates and
    // not their absolute position.
    int64_t expected = DaysFromCivil(year, month, day);
    for (int step = 0; step < 500; ++step) {
      // Carries from day to month and from month to year. The year may only change inside the
      // month's carry, after December has run out.
      if (++day > month_length(year, month)) {
        day = 1;
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
      ++expected;
      // Stops at the first wrong date, since each later date in the walk would then be reported as
      // well.
      ASSERT_EQ(DaysFromCivil(year, month, day), expected)
          << year << "-" << month << "-" << day;
    }
  }
  EXPECT_EQ(DaysFromCivil(1900, 3, 1) - DaysFromCivil(1900, 2, 28), 1);  // no leap day
  EXPECT_EQ(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28), 2);  // a leap day
}

// A zero date has a month or day of 0 and so names no real day. The test shows both treatments
// side by side, in a nullable DATE column and a NOT NULL DATETIME column of one row.
TEST(ExactRowEncoderTest, ZeroDatesAreNullOrStopANotNullColumn) {
  sql::ColumnInfo nullable = Info("DATE");
  sql::ColumnInfo required = Info("DATETIME");
  // The space in the name shows that the error message quotes it.
  required.name = "made at";
  required.nullable = false;
  ExactRowEncoder row(std::vector<sql::ColumnInfo>{nullable, required});

  // The zero date becomes NULL without stopping the row, and the ordinary value beside it is still
  // encoded.
  const sql::Value good[] = {Text("0000-00-00"), Text("2024-01-02 03:04:05")};
  // The second argument is the row number that error messages report, as the 7 and 9 in the later
  // calls show.
  ASSERT_TRUE(row.EncodeValues(good, 1).ok());
  EXPECT_TRUE(row.fields()[0].is_null());
  EXPECT_FALSE(row.fields()[1].is_null());

  // Both columns hold a zero date, one through its day and the other through its month. The first
  // is allowed to be NULL, so the error has to name the second column.
  const sql::Value zero_day[] = {Time({.year = 2024, .month = 3, .day = 0}),
                                 Time({.year = 2024, .month = 0, .day = 5})};
  const Status status = row.EncodeValues(zero_day, 7);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(),
            "column \"made at\", row 7: a zero date (month or day 0) has no exact value, "
            "and the database reports the column as NOT NULL");

  // Text that cannot be read as a date is a different failure from a zero date: it keeps the
  // message of the value encoder, and the row encoder puts the column and row number in front.
  const sql::Value overflow[] = {Text("2024-01-02"), Text("2024-01-02 24:00:00x")};
  EXPECT_EQ(row.EncodeValues(overflow, 9).message(),
            "column \"made at\", row 9: value \"2024-01-02 24:00:00x\" is not a date or time");
}

// Dates past their month's end, which MariaDB stores under
// ALLOW_INVALID_DATES, would become other dates if counted as days: they are
// NULL in a nullable column and stop a NOT NULL one, as zero dates do.
TEST(ExactRowEncoderTest, InvalidDatesAreNullOrStopANotNullColumn) {
  // The types are swapped compared with the test above: DATETIME is the nullable column here and
  // DATE the required one, so each bad value is tried against both.
  sql::ColumnInfo nullable = Info("DATETIME");
  sql::ColumnInfo required = Info("DATE");
  required.name = "due";
  required.nullable = false;
  ExactRowEncoder row(std::vector<sql::ColumnInfo>{nullable, required});
  // Text rows with and without a time of day are included, and each goes into both column types.
  // 1900 is divisible by 100 but not by 400, so it has no 29 February. Month 13 and day 32 are
  // handled like a day past the end of its month, with the same message.
  const struct Case {
    const char* name;
    sql::Value value;
  } cases[] = {
      {"february 31", Time({.year = 2001, .month = 2, .day = 31})},
      {"november 31 as text", Text("2023-11-31")},
      {"april 31", Time({.year = 2024, .month = 4, .day = 31})},
      {"leap day of a common year", Time({.year = 2001, .month = 2, .day = 29, .hour = 23,
                                          .minute = 59, .second = 59,
                                          .nanosecond = 999999000})},
      {"february 29 of 1900", Text("1900-02-29 00:00:00")},
      {"month 13", Text("2024-13-01")},
      {"day 32", Time({.year = 2024, .month = 1, .day = 32})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second value is a real leap day. It must stay a value, which guards against a check that
    // refuses 29 February in every year.
    const sql::Value nullable_row[] = {c.value, Text("2024-02-29")};
    ASSERT_TRUE(row.EncodeValues(nullable_row, 1).ok());
    EXPECT_TRUE(row.fields()[0].is_null());
    EXPECT_FALSE(row.fields()[1].is_null());

    // The bad value now sits in the NOT NULL column behind a good one, so the error has to come
    // from the second column. The same encoder is used again after a successful row, and in the
    // next round it must accept a good row after this failure.
    const sql::Value required_row[] = {Text("2024-02-29 00:00:00"), c.value};
    EXPECT_EQ(row.EncodeValues(required_row, 4).message(),
              "column \"due\", row 4: an invalid date (a day past its month's end) has no "
              "exact value, and the database reports the column as NOT NULL");
  }
}

}  // namespace
}  // namespace rowhaul::app
