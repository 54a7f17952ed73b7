/*
 * Checks how MySQL column texts become values and how type names become column kinds, without a
 * server. The integer tests pass a text and a form to MakeValue, then look at the value both as a
 * number and through sql::FormatColumnText, which must agree. The last test feeds type names to
 * SetColumnKind. Each test walks a table of cases, with the input as trace so that a failure names
 * it.
 */
#include "backends/mysql/column_type.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/column_text.h"

namespace rowhaul::mysql {
namespace {

// An integer's column text is what printing the parsed number gives, whether
// or not the server's own text is kept for it.
TEST(MysqlColumnTypeTest, IntegerTextsGiveThePrintedNumber) {
  struct Case {
    ValueForm form;
    const char* text;
    const char* want;
  };
  // The cases gather around leading zeros, the sign and the number of digits. Eighteen digits fit
  // in 64 signed bits whatever they are; with nineteen it depends on the value, so both lengths
  // appear. "-09223372036854775808" is the smallest value with a zero in front: longer than any
  // plain number, yet in range.
  const Case cases[] = {
      {ValueForm::kSigned, "0", "0"},
      {ValueForm::kSigned, "42", "42"},
      {ValueForm::kSigned, "-42", "-42"},
      {ValueForm::kSigned, "0042", "42"},  // ZEROFILL
      {ValueForm::kSigned, "0000", "0"},   // YEAR 0
      {ValueForm::kSigned, "00", "0"},
      {ValueForm::kSigned, "-0", "0"},
      {ValueForm::kSigned, "-007", "-7"},
      {ValueForm::kSigned, "7", "7"},
      {ValueForm::kSigned, "-1", "-1"},
      {ValueForm::kSigned, "999999999999999999", "999999999999999999"},
      {ValueForm::kSigned, "-999999999999999999", "-999999999999999999"},
      {ValueForm::kSigned, "1000000000000000000", "1000000000000000000"},
      {ValueForm::kSigned, "-000000000000000001", "-1"},
      {ValueForm::kSigned, "9223372036854775807", "9223372036854775807"},
      {ValueForm::kSigned, "-9223372036854775808", "-9223372036854775808"},
      {ValueForm::kSigned, "-09223372036854775808", "-9223372036854775808"},
      {ValueForm::kUnsigned, "18446744073709551615", "18446744073709551615"},
      {ValueForm::kUnsigned, "0018446744073709551615", "18446744073709551615"},
      {ValueForm::kUnsigned, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A value left from the previous row must not leak into this one.
    sql::Value value;
    value.bytes = "stale";
    ASSERT_TRUE(MakeValue(c.form, c.text, value).ok());
    // The form alone decides the kind, not the size of the number: an unsigned "0" is still kUint.
    EXPECT_EQ(value.kind, c.form == ValueForm::kSigned ? sql::Value::Kind::kInt
                                                       : sql::Value::Kind::kUint);
    std::string column_text;
    // Text kept from the server must not show through where it differs from the number: "0042" has
    // to come out as "42" and "-0" as "0".
    ASSERT_TRUE(sql::FormatColumnText(value, &column_text));
    EXPECT_EQ(column_text, c.want);
    // The number itself, for readers of the native value.
    if (c.form == ValueForm::kSigned) {
      EXPECT_EQ(std::to_string(value.int_value), c.want);
    } else {
      EXPECT_EQ(std::to_string(value.uint_value), c.want);
    }
  }
}

TEST(MysqlColumnTypeTest, TextsThatAreNoIntegerFail) {
  struct Case {
    ValueForm form;
    const char* text;
  };
  // The long numbers are one past the limits: 9223372036854775808 for signed and
  // 18446744073709551616 for unsigned. "-0" is refused as unsigned, although the signed form reads
  // it as 0. In "12345678901234567x" the bad character comes last, so every character has to be
  // looked at.
  const Case cases[] = {
      {ValueForm::kSigned, ""},
      {ValueForm::kSigned, "-"},
      {ValueForm::kSigned, "+5"},
      {ValueForm::kSigned, " 5"},
      {ValueForm::kSigned, "5 "},
      {ValueForm::kSigned, "--5"},
      {ValueForm::kSigned, "5-"},
      {ValueForm::kSigned, "1x"},
      {ValueForm::kSigned, "12345678901234567x"},
      {ValueForm::kSigned, "9223372036854775808"},
      {ValueForm::kUnsigned, "-1"},
      {ValueForm::kUnsigned, "-0"},
      {ValueForm::kUnsigned, "18446744073709551616"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sql::Value value;
    // The message quotes the text unchanged, blanks included, and is empty if MakeValue wrongly
    // succeeds.
    EXPECT_EQ(MakeValue(c.form, c.text, value).message(),
              std::string("mysql: cannot parse \"") + c.text + "\" as a number");
  }
}

// The type names this backend reports, in the access layer's shared words.
TEST(MysqlColumnTypeTest, TypeNamesGiveTheirKinds) {
  using sql::ColumnKind;
  struct Case {
    const char* type_name;
    ColumnKind kind;
    int bit_width;
  };
  // The width is that of the integer that holds the value, so MEDIUMINT, three bytes on the
  // server, counts as 32. Kinds other than integers get 0. TIME is text because it can go beyond a
  // day, as in -838:59:59. "UNSIGNED" is understood only before integer types, so "UNSIGNED
  // DOUBLE" is kOther, as are unknown names.
  const Case cases[] = {
      {"TINYINT", ColumnKind::kSignedInteger, 8},
      {"UNSIGNED SMALLINT", ColumnKind::kUnsignedInteger, 16},
      {"MEDIUMINT", ColumnKind::kSignedInteger, 32},
      {"UNSIGNED INT", ColumnKind::kUnsignedInteger, 32},
      {"BIGINT", ColumnKind::kSignedInteger, 64},
      {"UNSIGNED BIGINT", ColumnKind::kUnsignedInteger, 64},
      {"YEAR", ColumnKind::kSignedInteger, 16},
      {"FLOAT", ColumnKind::kFloat32, 0},
      {"DOUBLE", ColumnKind::kFloat64, 0},
      {"DECIMAL", ColumnKind::kDecimal, 0},
      {"DATE", ColumnKind::kDate, 0},
      {"DATETIME", ColumnKind::kDateTime, 0},
      {"TIMESTAMP", ColumnKind::kInstant, 0},
      {"TIME", ColumnKind::kText, 0},
      {"VARCHAR", ColumnKind::kText, 0},
      {"LONGTEXT", ColumnKind::kText, 0},
      {"ENUM", ColumnKind::kEnumeration, 0},
      {"SET", ColumnKind::kEnumeration, 0},
      {"JSON", ColumnKind::kJson, 0},
      {"VARBINARY", ColumnKind::kBytes, 0},
      {"MEDIUMBLOB", ColumnKind::kBytes, 0},
      {"GEOMETRY", ColumnKind::kBytes, 0},
      {"BIT", ColumnKind::kBits, 0},
      {"NULL", ColumnKind::kOther, 0},
      {"", ColumnKind::kOther, 0},
      {"UNSIGNED DOUBLE", ColumnKind::kOther, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    sql::ColumnInfo info;
    info.type_name = c.type_name;
    info.bit_width = 99;  // left from elsewhere: must be set
    // Works from type_name alone and has to write both fields, also for kinds without a width,
    // where the 99 must become 0.
    SetColumnKind(info);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.bit_width, c.bit_width);
  }
}

}  // namespace
}  // namespace rowhaul::mysql
