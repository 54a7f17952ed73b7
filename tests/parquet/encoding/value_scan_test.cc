/*
 * Checks how ScanInt64, ScanInt32 and ScanDouble read a number from the front of a text, through
 * tables of inputs with the value or the exact error message for each. The integer scans share one
 * table where both widths agree, and a second test covers the limits where they part. The double
 * table also fixes signed zeros, NaN, rounding and the token quoted in an error. A last test
 * compares a long token with underscores to the same digits without them.
 */
#include "parquet/encoding/value_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace rowhaul::parquet {
namespace {

// One value is compared with both results, so it has to fit in 32 bits. Inputs on which the widths
// disagree belong in RangesDifferByWidth.
struct IntegerCase {
  std::string text;
  int64_t value;      // when error is empty
  std::string error;  // for both widths
};

TEST(ScanIntegerTest, ReadsThePrefixOrFailsLikeBothWidths) {
  // Leading white space is skipped, then a sign and decimal digits are read up to the first other
  // character, so 0x1p-2 gives 0 and 1_000 gives 1. A newline before the number is an error, also
  // after a carriage return, while a carriage return alone counts as white space. A text that ends
  // before a digit gives EOF, and a wrong character in that place gives "expected integer".
  const IntegerCase kCases[] = {
      {" 42", 42, ""},
      {"42abc", 42, ""},
      {"42 7", 42, ""},
      {"+7", 7, ""},
      {"007", 7, ""},
      {"12.9", 12, ""},
      {"1e3", 1, ""},
      {"1e+06", 1, ""},
      {"123.4500", 123, ""},
      {"1_000", 1, ""},
      {"1,5", 1, ""},
      {"-0", 0, ""},
      {"0x1p-2", 0, ""},
      {"1e400", 1, ""},
      {"\r5", 5, ""},
      {"5\n", 5, ""},
      {"-2147483648", -2147483648LL, ""},
      {"0000000000000000000000042", 42, ""},             // longer than the short path
      {"\xC2\xA0\xE2\x80\x80\xE3\x80\x80-12", -12, ""},  // NBSP, U+2000, U+3000
      {"NaN", 0, "expected integer"},
      {"-Infinity", 0, "expected integer"},
      {"abc", 0, "expected integer"},
      {"- 5", 0, "expected integer"},
      {"+", 0, "EOF"},
      {"-", 0, "EOF"},
      {"", 0, "EOF"},
      {" \t\v\f\r", 0, "EOF"},
      {"\n5", 0, "unexpected newline"},
      {"\r\n5", 0, "unexpected newline"},
      {" \xE2\x80\xA8\n5", 0, "unexpected newline"},
      {"\xC2", 0, "expected integer"},  // a lone lead byte is no white space
      {"\xE2\x80\x8B"
       "5",
       0, "expected integer"},  // U+200B is not white space
  };
  for (const IntegerCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // No case expects -99, so a scan that reports success without storing a value fails the
    // comparison.
    int64_t wide = -99;
    int32_t narrow = -99;
    const Status wide_status = ScanInt64(c.text, &wide);
    const Status narrow_status = ScanInt32(c.text, &narrow);
    if (c.error.empty()) {
      ASSERT_TRUE(wide_status.ok()) << wide_status.message();
      ASSERT_TRUE(narrow_status.ok()) << narrow_status.message();
      EXPECT_EQ(wide, c.value);
      EXPECT_EQ(narrow, c.value);
    } else {
      // On failure only the messages are compared; what the output variables then hold is left
      // open.
      EXPECT_EQ(wide_status.message(), c.error);
      EXPECT_EQ(narrow_status.message(), c.error);
    }
  }
}

TEST(ScanIntegerTest, RangesDifferByWidth) {
  int64_t wide = 0;
  int32_t narrow = 0;
  ASSERT_TRUE(ScanInt64("2147483648", &wide).ok());
  EXPECT_EQ(wide, 2147483648LL);
  // This is one above the largest int32_t. The value fits in 64 bits, so the message is the narrow
  // one and not "value out of range".
  EXPECT_EQ(ScanInt32("2147483648", &narrow).message(),
            "integer overflow on token 2147483648");
  // The quoted token keeps its sign but has neither the blank before it nor the x after it.
  EXPECT_EQ(ScanInt32(" +2147483648x", &narrow).message(),
            "integer overflow on token +2147483648");
  EXPECT_EQ(ScanInt32("-2147483649", &narrow).message(),
            "integer overflow on token -2147483649");

  // The magnitude of the minimum does not fit a positive int64_t, so digits gathered as a positive
  // int64_t and negated at the end would fail here.
  ASSERT_TRUE(ScanInt64("-9223372036854775808", &wide).ok());
  EXPECT_EQ(wide, std::numeric_limits<int64_t>::min());
  // These values lie on both sides of the step from 18 to 19 digits. Any 18-digit number fits in
  // an int64_t, but a 19-digit one may not, so that is where an overflow check starts to matter.
  for (const int64_t value : {999999999999999999LL, -999999999999999999LL,
                              1000000000000000000LL, -1000000000000000000LL}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(ScanInt64(std::to_string(value), &wide).ok());
    EXPECT_EQ(wide, value);
  }
  ASSERT_TRUE(ScanInt64("9223372036854775807", &wide).ok());
  EXPECT_EQ(wide, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ScanInt64("9223372036854775808", &wide).message(),
            "value out of range: \"9223372036854775808\"");
  EXPECT_EQ(ScanInt64("+99999999999999999999999", &wide).message(),
            "value out of range: \"+99999999999999999999999\"");
  // The 64-bit test comes first for the narrow width too.
  EXPECT_EQ(ScanInt32("-9223372036854775809", &narrow).message(),
            "value out of range: \"-9223372036854775809\"");
}

// NaN has its own kind because it compares unequal even to itself, so EXPECT_EQ could not test it.
enum class Expect { kValue, kNan, kError };

// The field expect decides whether value or error is looked at; the other one is a filler in the
// table.
struct DoubleCase {
  std::string text;
  Expect expect;
  double value;       // for kValue; compared bit for bit
  std::string error;  // for kError
};

TEST(ScanDoubleTest, ReadsTheTokenOrFails) {
  const double kInf = std::numeric_limits<double>::infinity();
  // Underscores may stand between digits, not at an end, doubled or beside a point. A p exponent
  // scales by a power of two, also after decimal digits: 1.5p2 is 1.5 * 4 = 6. Hexadecimal digits
  // need that exponent, so 0x10 fails. Too large a number is an error, but too small a one becomes
  // a zero that keeps its sign. The whole number decides, not the exponent: 0.1e309 is 1e308 and
  // passes, while 1000e306 is 1e309 and fails. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and rounds to the even one.
  const DoubleCase kCases[] = {
      {" 42", Expect::kValue, 42, ""},
      {"42abc", Expect::kValue, 42, ""},
      {"42 7", Expect::kValue, 42, ""},
      {"+7", Expect::kValue, 7, ""},
      {"007", Expect::kValue, 7, ""},
      {"12.9", Expect::kValue, 12.9, ""},
      {"1e3", Expect::kValue, 1000, ""},
      {"1e+06", Expect::kValue, 1000000, ""},
      {"123.4500", Expect::kValue, 123.45, ""},
      {"1_000", Expect::kValue, 1000, ""},
      {"1,5", Expect::kValue, 1, ""},
      {"-0", Expect::kValue, -0.0, ""},
      {"0x1p-2", Expect::kValue, 0.25, ""},
      {"NaN", Expect::kNan, 0, ""},
      {"nAnx", Expect::kNan, 0, ""},
      {"-Infinity", Expect::kValue, -kInf, ""},
      {"inf", Expect::kValue, kInf, ""},
      {"+INF", Expect::kValue, kInf, ""},
      {"\r5", Expect::kValue, 5, ""},
      {"2147483648", Expect::kValue, 2147483648.0, ""},
      {"9223372036854775808", Expect::kValue, 9223372036854775808.0, ""},
      {"1.5p2", Expect::kValue, 6, ""},
      {"-3p-1", Expect::kValue, -1.5, ""},
      {"0X1.8P1", Expect::kValue, 3, ""},
      {"0x_1p0", Expect::kValue, 1, ""},
      {"0x1_0p0", Expect::kValue, 16, ""},
      {"0x.8p1", Expect::kValue, 1, ""},
      {"-0x1p0", Expect::kValue, -1, ""},
      {"1e1_0", Expect::kValue, 1e10, ""},
      {".5", Expect::kValue, 0.5, ""},
      {"1.", Expect::kValue, 1, ""},
      {"1.e1", Expect::kValue, 10, ""},
      {"1e-310", Expect::kValue, 1e-310, ""},
      {"1e-400", Expect::kValue, 0, ""},
      {"-1e-400", Expect::kValue, -0.0, ""},
      {"0.0000001e-320", Expect::kValue, 0, ""},
      {"0x1p-1100", Expect::kValue, 0, ""},
      {"1.7976931348623157e308", Expect::kValue, 1.7976931348623157e308, ""},
      {"0.1e309", Expect::kValue, 1e308, ""},
      {"1_0.2_5", Expect::kValue, 10.25, ""},
      {"0.1", Expect::kValue, 0.1, ""},
      {"123456789.012345", Expect::kValue, 123456789.012345, ""},
      {"9007199254740993", Expect::kValue, 9007199254740992.0, ""},
      {"0.30000000000000004", Expect::kValue, 0.30000000000000004, ""},
      {"1.2.3", Expect::kValue, 1.2, ""},
      {"5x", Expect::kValue, 5, ""},
      {"1e400", Expect::kError, 0, "value out of range: \"1e400\""},
      {"-1e400", Expect::kError, 0, "value out of range: \"-1e400\""},
      {"1000e306", Expect::kError, 0, "value out of range: \"1000e306\""},
      {"0x1p1024", Expect::kError, 0, "value out of range: \"0x1p1024\""},
      {"1p5000", Expect::kError, 0, "value out of range: \"1p5000\""},
      {"abc", Expect::kError, 0, "invalid syntax: \"\""},
      {"-", Expect::kError, 0, "invalid syntax: \"-\""},
      {"- 5", Expect::kError, 0, "invalid syntax: \"-\""},
      {"1e", Expect::kError, 0, "invalid syntax: \"1e\""},
      {"1e+x", Expect::kError, 0, "invalid syntax: \"1e+\""},
      {".", Expect::kError, 0, "invalid syntax: \".\""},
      {"0x", Expect::kError, 0, "invalid syntax: \"0x\""},
      {"0x10", Expect::kError, 0, "invalid syntax: \"0x10\""},  // no p exponent
      {"1P2", Expect::kError, 0, "invalid syntax: \"1P2\""},
      {"1__0", Expect::kError, 0, "invalid syntax: \"1__0\""},
      {"_1", Expect::kError, 0, "invalid syntax: \"_1\""},
      {"1_", Expect::kError, 0, "invalid syntax: \"1_\""},
      {"1_.5", Expect::kError, 0, "invalid syntax: \"1_.5\""},
      {"1e_5", Expect::kError, 0, "invalid syntax: \"1e_5\""},
      {"na", Expect::kError, 0, "invalid syntax: \"\""},
      {"-nan", Expect::kError, 0, "invalid syntax: \"-\""},
      {"", Expect::kError, 0, "EOF"},
      {" \xE2\x80\x89", Expect::kError, 0, "EOF"},
      {"\n5", Expect::kError, 0, "unexpected newline"},
      {"\r\n5", Expect::kError, 0, "unexpected newline"},
  };
  for (const DoubleCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    double value = -99;
    const Status status = ScanDouble(c.text, &value);
    switch (c.expect) {
      case Expect::kValue:
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(value, c.value);
        // Equality treats 0.0 and -0.0 as the same, so the sign bit needs its own check for inputs
        // such as -0 and -1e-400.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        break;
      case Expect::kNan:
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_TRUE(std::isnan(value));
        break;
      case Expect::kError:
        // The quoted part is the token as far as it was read: empty for abc, and 1e+ for 1e+x.
        EXPECT_EQ(status.message(), c.error);
        break;
    }
  }
}

TEST(ScanDoubleTest, LongTokensWithUnderscoresRoundCorrectly) {
  // Longer than any stack buffer, so the cleaned copy takes the slow road.
  std::string text = "0.";
  std::string plain = "0.";
  for (int i = 0; i < 200; ++i) {
    // Each underscore falls between a 1 and a 2, so it is valid there, and dropping it leaves the
    // digits of plain. The text grows to 602 characters.
    text += "1_2";
    plain += "12";
  }
  double with_underscores = 0;
  double without = 0;
  ASSERT_TRUE(ScanDouble(text, &with_underscores).ok());
  ASSERT_TRUE(ScanDouble(plain, &without).ok());
  // The digits are the same, so the results must be equal exactly and not just close.
  EXPECT_EQ(with_underscores, without);
  // This catches both scans being wrong in the same way. The true value is near 0.12121212, about
  // 1.2e-7 away from the constant.
  EXPECT_NEAR(without, 0.121212, 1e-6);
}

}  // namespace
}  // namespace rowhaul::parquet
