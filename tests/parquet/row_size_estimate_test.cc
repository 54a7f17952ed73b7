/*
 * Checks the length a row would have as JSON text. QuotedLength measures one string with its
 * quotes and escapes, and RowTextLength adds up a row from the fields and the summed length of the
 * quoted column names, which the caller works out beforehand.
 */
#include "parquet/row_size_estimate.h"

#include <gtest/gtest.h>

#include <string>

namespace rowhaul::parquet {
namespace {

TEST(RowSizeEstimateTest, QuotedLength) {
  struct Case {
    std::string_view text;
    uint64_t length;
  };
  const Case cases[] = {
      {"", 2},
      {"abc", 5},
      {"a\"b\\", 8},
      {"\n\r\t", 8},
      {std::string_view("\x00\x1f", 2), 14},
      {"\x7f", 3},
      {"<>&", 20},
      {"caf\xC3\xA9", 7},
      {"\xE2\x80\xA8\xE2\x80\xA9", 14},  // U+2028, U+2029
      {"\xF0\x9F\x98\x80", 6},           // four-byte sequence
      {"\xFF", 8},
      {"\xC3", 8},                       // truncated sequence
      {"\xC0\x80", 14},                  // overlong
      {"\xED\xA0\x80", 20},              // surrogate
      {"\xF4\x90\x80\x80", 26},          // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(QuotedLength(c.text), c.length);
  }
}

TEST(RowSizeEstimateTest, RowTextLength) {
  // {"id":"1","n":null} and {"id":"1","n":"\u003c"}
  const uint64_t names = QuotedLength("id") + QuotedLength("n");
  const Field with_null[] = {{"1", false}, {{}, true}};
  // Braces 2, names 7, two colons and a comma 3, "1" 3, null 4.
  EXPECT_EQ(RowTextLength(with_null, names), 19u);
  const Field escaped[] = {{"1", false}, {"<", false}};
  EXPECT_EQ(RowTextLength(escaped, names), 23u);
  EXPECT_EQ(RowTextLength({}, 0), 2u);
}

TEST(RowSizeEstimateTest, PlainFieldsCountTheirBytesWithoutEscapes) {
  // {"id":"\u0001\u0000\u0000\u0000","b":"\ufffd<"} as text; the PLAIN
  // id counts 4 bytes and 2 quotes, the text field is escaped as before.
  const uint64_t names = QuotedLength("id") + QuotedLength("b");
  const std::string id("\x01\x00\x00\x00", 4);
  const Field row[] = {{id, false}, {"\xFF<", false}};
  const uint8_t plain[] = {1, 0};
  EXPECT_EQ(RowTextLength(row, names), 2 + names + 3 + 26 + 14);
  EXPECT_EQ(RowTextLength(row, names, plain), 2 + names + 3 + 6 + 14);
  const Field with_null[] = {{{}, true}, {"x", false}};
  // A null counts 4 in a PLAIN column too, without quotes.
  EXPECT_EQ(RowTextLength(with_null, names, plain), 2 + names + 3 + 4 + 3);
}

}  // namespace
}  // namespace rowhaul::parquet
