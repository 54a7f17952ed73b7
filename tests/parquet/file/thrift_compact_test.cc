/*
 * Pins the exact bytes of the Thrift compact protocol, first for ThriftCompactWriter alone, then
 * for a page header and an offset index serialised to a string. A short field header packs the
 * id's distance from the previous field into the high four bits and the type into the low four, so
 * 0x15 is one step on, type i32.
 */
#include "parquet/file/thrift_compact.h"

#include <gtest/gtest.h>

#include "parquet/file/metadata.h"

namespace rowhaul::parquet {
namespace {

// Takes ints because values above 0x7F in braces would be a narrowing error for a signed char.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(ThriftCompactWriterTest, FieldsStructsAndLists) {
  std::string out;
  ThriftCompactWriter w(&out);
  w.BeginStruct();
  w.FieldI32(1, 1);          // delta 1, i32, zigzag 2
  w.FieldStruct(2);          // nested: ids restart at 0 and are restored
  w.BeginStruct();
  w.FieldI32(1, 0);
  w.EndStruct();
  w.FieldI64(3, -1);         // zigzag 1
  w.FieldBinary(4, "ab");
  w.FieldBool(5, true);      // value folded into the type
  w.FieldBool(6, false);
  w.FieldI32(40, 300);       // long jump: type byte, then zigzag id 80
  w.FieldList(41, ThriftType::kI32, 3);
  w.ElementI32(1);
  w.ElementI32(-2);
  w.ElementI32(3);
  // The short list header holds sizes up to 14, so 15 is written as 0xF8 and then 0x0F.
  w.FieldList(42, ThriftType::kBinary, 15);  // size in a varint
  for (int i = 0; i < 15; ++i) w.ElementBinary("");
  w.FieldList(43, ThriftType::kBoolTrue, 2);
  w.ElementBool(true);
  w.ElementBool(false);
  w.EndStruct();
  const std::string expected =
      Bytes({0x15, 0x02, 0x1C, 0x15, 0x00, 0x00, 0x16, 0x01, 0x18, 0x02, 'a',
             'b', 0x11, 0x12, 0x05, 0x50, 0xD8, 0x04, 0x19, 0x35, 0x02, 0x03,
             0x06, 0x19, 0xF8, 0x0F}) +
      std::string(15, '\0') + Bytes({0x19, 0x21, 0x01, 0x02, 0x00});
  EXPECT_EQ(out, expected);
}

TEST(ThriftCompactWriterTest, PageHeaderStatisticsAndPageLocation) {
  PageHeader header;
  Statistics& stats = header.data_page_header.statistics;
  // The bounds appear twice in the output, as fields 1 and 2 and again as 5 and 6, maximum first;
  // 0x28 marks the step from field 3 to 5.
  stats.min = "a";
  stats.max = "b";
  stats.null_count = 0;
  std::string out;
  SerializePageHeader(header, &out);
  // type, sizes, then the data page header: values, encodings, statistics.
  EXPECT_EQ(out, Bytes({0x15, 0x00, 0x15, 0x00, 0x15, 0x00, 0x2C, 0x15, 0x00, 0x15,
                        0x00, 0x15, 0x06, 0x15, 0x06, 0x1C}) +
                     Bytes({0x18, 0x01, 'b', 0x18, 0x01, 'a', 0x16, 0x00, 0x28, 0x01,
                            'b', 0x18, 0x01, 'a', 0x00}) +
                     Bytes({0x00, 0x00}));

  OffsetIndex index;
  // Zigzag doubles the positive numbers: 4 becomes 0x08, and 100 becomes 200, which takes two
  // varint bytes, C8 01.
  index.page_locations.push_back({4, 100, 0});
  out.clear();
  SerializeOffsetIndex(index, &out);
  EXPECT_EQ(out, Bytes({0x19, 0x1C, 0x16, 0x08, 0x15, 0xC8, 0x01, 0x16, 0x00,
                        0x00, 0x00}));
}

}  // namespace
}  // namespace rowhaul::parquet
