/*
 * Checks how database columns and values turn into exact Parquet columns and values.
 * DeriveExactColumn maps a type name, precision and scale to a column description, and
 * EncodeExactValue uses that description to turn a sql::Value into a parquet::Field or to refuse
 * it. The tests build their input with the small helpers below and compare the field as hex
 * through PlainBytes and Hex, so byte order and width are checked along with the number. ExactRow
 * does the same for a whole row and adds the column and row number to errors.
 */
#include "app/exact_value.h"

#include <gtest/gtest.h>

#include <string>

#include "app/exact_row.h"
#include "app/exact_schema.h"
#include "base/little_endian.h"

namespace rowhaul::app {
namespace {

using Kind = sql::Value::Kind;
using parquet::ColumnLogicalType;
using parquet::ConvertedType;
using parquet::PhysicalType;

// The PLAIN bytes a field stands for in `column`: INT32 Int64s must fit.
std::string PlainBytes(const parquet::Field& field, const ExactColumn& column) {
  // Stays empty for a null field, which in hex looks the same as an empty byte string, so callers
  // check the outcome as well.
  std::string bytes;
  switch (field.kind()) {
    case parquet::Field::Kind::kInt64:
      if (column.spec.type == PhysicalType::kInt32) {
        // A field holds integers as 64 bits whatever the column's width. The check catches a
        // number that would change when cut to 32 bits; unsigned values above INT32_MAX must
        // therefore arrive as the negative number with the same low 32 bits, as 4294967295 does as
        // -1.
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
  // The bytes are read as unsigned char because a negative char shifted right would index before
  // the table. 0xFF gives 15 and 15, hence "ff".
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Sets only the kind; the helpers below fill the one member that belongs to it.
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
sql::Value Text(std::string_view text) {
  sql::Value value = Of(Kind::kText);
  value.bytes = text;
  return value;
}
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

// Columns are nullable unless a test changes that, which is why the type table expects kOptional
// throughout. A precision of 0 is what a DECIMAL without a stated precision has here.
sql::ColumnInfo Info(const char* type_name, int precision = 0, int scale = 0) {
  sql::ColumnInfo info;
  info.name = std::string(1, 'c');
  info.type_name = type_name;
  info.nullable = true;
  info.precision = precision;
  info.scale = scale;
  return info;
}

// The width of a decimal follows its precision: up to 9 digits fit INT32, up to 18 fit INT64, and
// up to 38 go into a fixed-length array. Beyond 38, or with no precision, the value is kept as
// text, as no exact number column is offered for it. MEDIUMINT is declared as 32 bits wide, since
// Parquet has no 24-bit integer annotation.
TEST(ExactSchemaTest, TypeTable) {
  using LK = ColumnLogicalType::Kind;
  const struct Case {
    sql::ColumnInfo info;
    PhysicalType type;
    LK logical;
    // Read as a bit width for integers and as a precision for decimals; for other logical types it
    // is not compared.
    int bit_width_or_precision;
    bool is_signed;
    int type_length;
  } cases[] = {
      {Info("TINYINT"), PhysicalType::kInt32, LK::kInteger, 8, true, 0},
      {Info("UNSIGNED SMALLINT"), PhysicalType::kInt32, LK::kInteger, 16, false, 0},
      {Info("MEDIUMINT"), PhysicalType::kInt32, LK::kInteger, 32, true, 0},
      {Info("UNSIGNED INT"), PhysicalType::kInt32, LK::kInteger, 32, false, 0},
      {Info("BIGINT"), PhysicalType::kInt64, LK::kInteger, 64, true, 0},
      {Info("UNSIGNED BIGINT"), PhysicalType::kInt64, LK::kInteger, 64, false, 0},
      {Info("YEAR"), PhysicalType::kInt32, LK::kInteger, 16, true, 0},
      {Info("FLOAT"), PhysicalType::kFloat, LK::kNone, 0, true, 0},
      {Info("DOUBLE"), PhysicalType::kDouble, LK::kNone, 0, true, 0},
      {Info("DECIMAL", 9, 2), PhysicalType::kInt32, LK::kDecimal, 9, true, 0},
      {Info("DECIMAL", 18, 4), PhysicalType::kInt64, LK::kDecimal, 18, true, 0},
      {Info("DECIMAL", 19, 0), PhysicalType::kFixedLenByteArray, LK::kDecimal, 19, true, 9},
      {Info("DECIMAL", 38, 10), PhysicalType::kFixedLenByteArray, LK::kDecimal, 38, true, 16},
      {Info("DECIMAL", 65, 30), PhysicalType::kByteArray, LK::kString, 0, true, 0},
      {Info("DECIMAL"), PhysicalType::kByteArray, LK::kString, 0, true, 0},
      {Info("DATE"), PhysicalType::kInt32, LK::kDate, 0, true, 0},
      {Info("DATETIME"), PhysicalType::kInt64, LK::kTimestamp, 0, true, 0},
      {Info("TIMESTAMP"), PhysicalType::kInt64, LK::kTimestamp, 0, true, 0},
      {Info("TIME"), PhysicalType::kByteArray, LK::kString, 0, true, 0},
      {Info("VARCHAR"), PhysicalType::kByteArray, LK::kString, 0, true, 0},
      {Info("ENUM"), PhysicalType::kByteArray, LK::kString, 0, true, 0},
      {Info("JSON"), PhysicalType::kByteArray, LK::kJson, 0, true, 0},
      {Info("VARBINARY"), PhysicalType::kByteArray, LK::kNone, 0, true, 0},
      {Info("GEOMETRY"), PhysicalType::kByteArray, LK::kNone, 0, true, 0},
      {Info("BIT"), PhysicalType::kInt64, LK::kNone, 0, true, 0},
  };
  for (const Case& c : cases) {
    // The precision is part of the trace because several DECIMAL rows share one type name.
    SCOPED_TRACE(c.info.type_name + " " + std::to_string(c.info.precision));
    const ExactColumn column = DeriveExactColumn(c.info);
    EXPECT_EQ(column.spec.type, c.type);
    EXPECT_EQ(column.spec.input, parquet::ValueInput::kPlain);
    EXPECT_EQ(column.spec.repetition, parquet::Repetition::kOptional);
    EXPECT_EQ(column.spec.logical_type.kind, c.logical);
    EXPECT_EQ(column.spec.type_length, c.type_length);
    // Signedness is compared for integers alone, so the `true` in the other rows has no meaning.
    if (c.logical == LK::kInteger) {
      EXPECT_EQ(column.spec.logical_type.bit_width, c.bit_width_or_precision);
      EXPECT_EQ(column.spec.logical_type.is_signed, c.is_signed);
    }
    if (c.logical == LK::kDecimal) {
      EXPECT_EQ(column.spec.logical_type.precision, c.bit_width_or_precision);
      EXPECT_EQ(column.spec.logical_type.scale, c.info.scale);
      EXPECT_EQ(column.spec.converted_type, ConvertedType::kDecimal);
    }
  }
  // Only a UTC instant carries the converted type TIMESTAMP_MICROS.
  EXPECT_TRUE(DeriveExactColumn(Info("TIMESTAMP")).spec.logical_type.adjusted_to_utc);
  // DATETIME has no zone, so its micros are local wall-clock time. The older converted type
  // implies UTC, so setting it here would make readers shift the value.
  EXPECT_FALSE(DeriveExactColumn(Info("DATETIME")).spec.logical_type.adjusted_to_utc);
  EXPECT_FALSE(DeriveExactColumn(Info("DATETIME")).spec.converted_type.has_value());
  // An ENUM column repeats values from a fixed list, which suits a dictionary; VARCHAR gives no
  // such promise and is written plain.
  EXPECT_EQ(DeriveExactColumn(Info("ENUM")).spec.encoding,
            parquet::Encoding::kPlainDictionary);
  EXPECT_EQ(DeriveExactColumn(Info("VARCHAR")).spec.encoding, parquet::Encoding::kPlain);
}

// DM's names, in DM's meaning: FLOAT is a double and TIMESTAMP a wall-clock
// time, unlike MySQL's; letter case does not matter.
TEST(ExactSchemaTest, DmTypeTable) {
  using LK = ColumnLogicalType::Kind;
  // The same name can map differently from the table above: BIT is an 8-bit integer here and a
  // bare INT64 there, and TIMESTAMP is not adjusted to UTC. MEDIUMINT and ROWID end up as text
  // with a dictionary, while the named text types are plain text.
  const struct Case {
    sql::ColumnInfo info;
    PhysicalType type;
    LK logical;
    int bit_width_or_precision;  // integers, decimals
    bool utc_or_dictionary;      // timestamps: adjusted to UTC; text: dictionary
  } cases[] = {
      {Info("TINYINT"), PhysicalType::kInt32, LK::kInteger, 8, false},
      {Info("BYTE"), PhysicalType::kInt32, LK::kInteger, 8, false},
      {Info("SMALLINT"), PhysicalType::kInt32, LK::kInteger, 16, false},
      {Info("INT"), PhysicalType::kInt32, LK::kInteger, 32, false},
      {Info("integer"), PhysicalType::kInt32, LK::kInteger, 32, false},
      {Info("BIGINT"), PhysicalType::kInt64, LK::kInteger, 64, false},
      {Info("BIT"), PhysicalType::kInt32, LK::kInteger, 8, false},
      {Info("BOOLEAN"), PhysicalType::kInt32, LK::kInteger, 8, false},
      {Info("REAL"), PhysicalType::kFloat, LK::kNone, 0, false},
      {Info("FLOAT"), PhysicalType::kDouble, LK::kNone, 0, false},
      {Info("DOUBLE"), PhysicalType::kDouble, LK::kNone, 0, false},
      {Info("DOUBLE PRECISION"), PhysicalType::kDouble, LK::kNone, 0, false},
      {Info("DEC", 9, 2), PhysicalType::kInt32, LK::kDecimal, 9, false},
      {Info("NUMERIC", 18, 0), PhysicalType::kInt64, LK::kDecimal, 18, false},
      {Info("NUMBER", 38, 4), PhysicalType::kFixedLenByteArray, LK::kDecimal, 38, false},
      {Info("DECIMAL", 39, 4), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("NUMBER"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("DATE"), PhysicalType::kInt32, LK::kDate, 0, false},
      {Info("TIMESTAMP"), PhysicalType::kInt64, LK::kTimestamp, 0, false},
      {Info("DATETIME"), PhysicalType::kInt64, LK::kTimestamp, 0, false},
      {Info("TIMESTAMP WITH TIME ZONE"), PhysicalType::kInt64, LK::kTimestamp, 0, true},
      {Info("DATETIME WITH TIME ZONE"), PhysicalType::kInt64, LK::kTimestamp, 0, true},
      {Info("TIMESTAMP WITH LOCAL TIME ZONE"), PhysicalType::kInt64, LK::kTimestamp, 0, true},
      {Info("TIME"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("TIME WITH TIME ZONE"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("INTERVAL DAY TO SECOND"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("BINARY"), PhysicalType::kByteArray, LK::kNone, 0, false},
      {Info("VARBINARY"), PhysicalType::kByteArray, LK::kNone, 0, false},
      {Info("BLOB"), PhysicalType::kByteArray, LK::kNone, 0, false},
      {Info("IMAGE"), PhysicalType::kByteArray, LK::kNone, 0, false},
      {Info("LONGVARBINARY"), PhysicalType::kByteArray, LK::kNone, 0, false},
      {Info("CHAR"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("VARCHAR2"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("TEXT"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("CLOB"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("LONGVARCHAR"), PhysicalType::kByteArray, LK::kString, 0, false},
      {Info("MEDIUMINT"), PhysicalType::kByteArray, LK::kString, 0, true},
      {Info("ROWID"), PhysicalType::kByteArray, LK::kString, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.type_name + " " + std::to_string(c.info.precision));
    // The second argument selects the set of names. Without it FLOAT would come out as a 32-bit
    // float and TIMESTAMP as a UTC instant.
    const ExactColumn column = DeriveExactColumn(c.info, TypeNames::kDm);
    EXPECT_EQ(column.spec.type, c.type);
    EXPECT_EQ(column.spec.logical_type.kind, c.logical);
    if (c.logical == LK::kInteger) {
      EXPECT_EQ(column.spec.logical_type.bit_width, c.bit_width_or_precision);
      // Every integer type in this table is signed, so there is no field for it in Case.
      EXPECT_TRUE(column.spec.logical_type.is_signed);
    }
    if (c.logical == LK::kDecimal) {
      EXPECT_EQ(column.spec.logical_type.precision, c.bit_width_or_precision);
      EXPECT_EQ(column.spec.logical_type.scale, c.info.scale);
    }
    if (c.logical == LK::kTimestamp) {
      EXPECT_EQ(column.spec.logical_type.adjusted_to_utc, c.utc_or_dictionary);
      // `utc` on the column has to agree with the logical type: one guides the encoding of values,
      // the other tells readers how to take them.
      EXPECT_EQ(column.utc, c.utc_or_dictionary);
    }
    if (c.logical == LK::kString) {
      EXPECT_EQ(column.spec.encoding == parquet::Encoding::kPlainDictionary,
                c.utc_or_dictionary);
    }
  }
}

// What the DM client delivers fits its columns: a double in FLOAT, a truth
// value in BOOLEAN, a zoned time moved to UTC.
TEST(ExactValueTest, DmValuesInTheirColumns) {
  sql::Value truth = Of(Kind::kBool);
  truth.bool_value = true;
  // Both timestamp rows expect the same bytes. 07:29:59 at an offset of 330 minutes is 01:59:59 in
  // UTC, the very clock reading that the column without a zone stores as it stands.
  const struct Case {
    const char* name;
    sql::ColumnInfo info;
    sql::Value value;
    std::string hex;
  } cases[] = {
      {"float is a double", Info("FLOAT"), Float64(0.1), "9a9999999999b93f"},
      {"boolean", Info("BOOLEAN"), truth, "01000000"},
      {"bit", Info("BIT"), Int(1), "01000000"},
      {"timestamp keeps its wall clock", Info("TIMESTAMP"),
       Time({.year = 2024, .month = 3, .day = 31, .hour = 1, .minute = 59, .second = 59,
             .nanosecond = 123456000}),
       "00c8f23aeb140600"},
      {"zoned timestamp moved to UTC", Info("TIMESTAMP WITH TIME ZONE"),
       Time({.year = 2024, .month = 3, .day = 31, .hour = 7, .minute = 29, .second = 59,
             .nanosecond = 123456000, .offset_minutes = 330}),
       "00c8f23aeb140600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactColumn column = DeriveExactColumn(c.info, TypeNames::kDm);
    std::string scratch;
    parquet::Field field;
    Result<ExactOutcome> outcome = EncodeExactValue(column, c.value, &scratch, &field);
    // The outcome is dereferenced next, so a failed encoding has to end the test here, with its
    // message.
    ASSERT_TRUE(outcome.ok()) << outcome.status().message();
    EXPECT_EQ(*outcome, ExactOutcome::kValue);
    EXPECT_EQ(Hex(PlainBytes(field, column)), c.hex);
  }
}

TEST(ExactSchemaTest, DecimalByteWidthIsTheSmallestThatHoldsEveryValue) {
  // 10^p - 1 must fit in 8n-1 bits.
  const int expected[39] = {0,  1,  1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,
                            6,  6,  7,  7,  8,  8,  9,  9,  9,  10, 10, 11, 11,
                            11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16};
  // Nine digits reach 999999999, below 2^31, and need 4 bytes; ten digits pass it and need 5. At
  // 38 digits the largest value is still below 2^127, so 16 bytes are enough. Entry 0 of the table
  // only shifts the index and is never compared.
  for (int precision = 1; precision <= 38; ++precision) {
    SCOPED_TRACE(precision);
    EXPECT_EQ(DecimalByteWidth(precision), expected[precision]);
  }
}

TEST(ExactValueTest, Encodings) {
  // The last second before clocks in Central Europe jump from 02:00 to 03:00 on that day, so a
  // conversion through a local zone would be likely to show.
  const sql::TimePoint kDst{.year = 2024, .month = 3, .day = 31, .hour = 1, .minute = 59,
                            .second = 59, .nanosecond = 123456000};
  // INT32, INT64 and floating-point bytes are little-endian, but decimals in a fixed-length array
  // are big-endian in two's complement, so the smallest positive decimal(38,10) ends in 01.
  // Decimals are stored unscaled: 12.5 at scale 2 is 1250, or 0x04E2, written e2040000. BIT
  // arrives with its high byte first, so 0a aa is the number 0x0AAA and is written aa0a. Text that
  // is not UTF-8 has the bad byte replaced by U+FFFD, which is efbfbd, while BLOB bytes stay as
  // they are.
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
    // No second argument is given, so the names are read as in TypeTable and not in DM's meaning.
    const ExactColumn column = DeriveExactColumn(c.info);
    std::string scratch;
    parquet::Field field;
    Result<ExactOutcome> outcome = EncodeExactValue(column, c.value, &scratch, &field);
    ASSERT_TRUE(outcome.ok()) << outcome.status().message();
    EXPECT_EQ(*outcome, ExactOutcome::kValue);
    // PlainBytes needs the column as well as the field, since the field alone does not say whether
    // an integer takes four bytes or eight.
    EXPECT_EQ(Hex(PlainBytes(field, column)), c.hex);
  }
}

TEST(ExactValueTest, ValuesTheColumnCannotHoldFail) {
  const struct Case {
    const char* name;
    sql::ColumnInfo info;
    sql::Value value;
    // The message quotes the value but names no column or row, because ExactRow puts those in
    // front.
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
      {"date text", Info("DATE"), Text("5 March"), "value \"5 March\" is not a date or time"},
      {"wide bit", Info("BIT"), Bytes("123456789"),
       "value \"123456789\" is not a bit value of up to 64 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scratch;
    parquet::Field field;
    Result<ExactOutcome> outcome =
        EncodeExactValue(DeriveExactColumn(c.info), c.value, &scratch, &field);
    // Reading the status message below makes sense only for a failed outcome, so an accepted value
    // ends the test here.
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.status().message(), c.message);
  }
}

TEST(ExactValueTest, DaysFromCivilAgreesWithKnownDates) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  // 1600 is divisible by 400 and so has a February 29. The date also lies well before 1970, where
  // a division that truncates toward zero would be off by a day.
  EXPECT_EQ(DaysFromCivil(1600, 2, 29), -135081);
  EXPECT_EQ(DaysFromCivil(9999, 12, 31), 2932896);
  // Year 0 counts as a leap year: 366 days later, 0001-01-01 is day -719162, the position that the
  // split key tests expect for it.
  EXPECT_EQ(DaysFromCivil(0, 1, 1), -719528);
  for (int64_t day = DaysFromCivil(1899, 12, 25); day < DaysFromCivil(1900, 3, 5); ++day) {
    // Consecutive calendar days are consecutive numbers across February's end.
    static int64_t previous = day - 1;
    EXPECT_EQ(day, previous + 1);
    previous = day;
  }
  EXPECT_EQ(DaysFromCivil(1900, 3, 1) - DaysFromCivil(1900, 2, 28), 1);  // no leap day
  EXPECT_EQ(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28), 2);  // a leap day
}

// One ExactRow is used for three rows in turn, including another row after a failed one, so an
// error must not spoil the next Encode. The row number is passed in by the caller and appears in
// the message unchanged.
TEST(ExactRowTest, ZeroDatesAreNullOrStopANotNullColumn) {
  sql::ColumnInfo nullable = Info("DATE");
  sql::ColumnInfo required = Info("DATETIME");
  // The space in the name shows that the message puts the column name in quotes.
  required.name = "made at";
  required.nullable = false;
  // Values are matched to columns by position, so each array below gives the DATE first and the
  // DATETIME second.
  ExactRow row(DeriveExactColumns(std::vector<sql::ColumnInfo>{nullable, required}));

  const sql::Value good[] = {Text("0000-00-00"), Text("2024-01-02 03:04:05")};
  ASSERT_TRUE(row.Encode(good, 1).ok());
  // The zero date went into a nullable column and became null without an error, even though it has
  // no exact value.
  EXPECT_TRUE(row.fields()[0].is_null());
  EXPECT_FALSE(row.fields()[1].is_null());

  // Each value has one zero part, a day and then a month, and either one is enough to make a zero
  // date. The first column is nullable and takes its value as null, so the failure comes from the
  // second.
  const sql::Value zero_day[] = {Time({.year = 2024, .month = 3, .day = 0}),
                                 Time({.year = 2024, .month = 0, .day = 5})};
  const Status status = row.Encode(zero_day, 7);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(),
            "column \"made at\", row 7: a zero date (month or day 0) has no exact value, "
            "and the database reports the column as NOT NULL");

  // The first value is valid, so the error has to come from the second column. Its text is no zero
  // date but cannot be read at all, and the plain conversion message follows the column and row.
  const sql::Value overflow[] = {Text("2024-01-02"), Text("2024-01-02 24:00:00x")};
  EXPECT_EQ(row.Encode(overflow, 9).message(),
            "column \"made at\", row 9: value \"2024-01-02 24:00:00x\" is not a date or time");
}

}  // namespace
}  // namespace rowhaul::app
