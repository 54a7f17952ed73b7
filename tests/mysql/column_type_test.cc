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
    EXPECT_EQ(value.kind, c.form == ValueForm::kSigned ? sql::Value::Kind::kInt
                                                       : sql::Value::Kind::kUint);
    std::string column_text;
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
    EXPECT_EQ(MakeValue(c.form, c.text, value).message(),
              std::string("mysql: cannot parse \"") + c.text + "\" as a number");
  }
}

}  // namespace
}  // namespace rowhaul::mysql
