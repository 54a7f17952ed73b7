/*
 * Checks how BuildFileSchema turns a column's physical and logical type into a schema element and
 * a leaf, and which combinations it refuses. Spec, Integer and Decimal assemble the input, and
 * each table row goes through BuildFileSchema as a schema of one column. Accepted specs are
 * compared field by field, refused ones by their full error text. The last test pins the digit
 * capacity of fixed lengths, on which the limits for decimals rest.
 */
#include "parquet/file/logical_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parquet/file/file_schema.h"

namespace rowhaul::parquet {
namespace {

using Kind = ColumnLogicalType::Kind;

// The name is fixed to "c" because the error test expects it in the message. The length stays 0
// except for fixed-length columns, since other types are refused when they carry one.
ColumnSpec Spec(PhysicalType type, ColumnLogicalType logical, int32_t length = 0) {
  ColumnSpec spec;
  spec.name = std::string(1, 'c');
  spec.type = type;
  spec.logical_type = logical;
  spec.type_length = length;
  spec.input = ValueInput::kPlain;
  return spec;
}

ColumnLogicalType Integer(int bits, bool is_signed) {
  return {.kind = Kind::kInteger, .bit_width = bits, .is_signed = is_signed};
}
ColumnLogicalType Decimal(int precision, int scale) {
  return {.kind = Kind::kDecimal, .precision = precision, .scale = scale};
}

TEST(LogicalTypeTest, ElementsCarryTheLegacyAnnotationsAndLeavesTheirOrder) {
  struct Case {
    const char* name;
    ColumnSpec spec;
    std::optional<ConvertedType> converted;
    int32_t scale, precision;
    // Tells how bounds compare. Unsigned integers sit in signed physical types, so a uint64 with
    // its top bit set would sort below zero in physical order. Fixed-length decimals need their
    // first byte read as signed.
    ValueOrder order;
  };
  const Case cases[] = {
      {"int8", Spec(PhysicalType::kInt32, Integer(8, true)), ConvertedType::kInt8,
       0, 0, ValueOrder::kPhysical},
      {"int32", Spec(PhysicalType::kInt32, Integer(32, true)), ConvertedType::kInt32,
       0, 0, ValueOrder::kPhysical},
      {"uint16", Spec(PhysicalType::kInt32, Integer(16, false)),
       ConvertedType::kUint16, 0, 0, ValueOrder::kUnsigned},
      {"uint64", Spec(PhysicalType::kInt64, Integer(64, false)),
       ConvertedType::kUint64, 0, 0, ValueOrder::kUnsigned},
      {"decimal int64", Spec(PhysicalType::kInt64, Decimal(18, 3)),
       ConvertedType::kDecimal, 3, 18, ValueOrder::kPhysical},
      {"decimal fixed", Spec(PhysicalType::kFixedLenByteArray, Decimal(38, 0), 16),
       ConvertedType::kDecimal, 0, 38, ValueOrder::kSignedBigEndian},
      {"date", Spec(PhysicalType::kInt32, {.kind = Kind::kDate}), ConvertedType::kDate,
       0, 0, ValueOrder::kPhysical},
      {"local timestamp", Spec(PhysicalType::kInt64, {.kind = Kind::kTimestamp}),
       ConvertedType::kTimestampMicros, 0, 0, ValueOrder::kPhysical},
      {"json", Spec(PhysicalType::kByteArray, {.kind = Kind::kJson}),
       ConvertedType::kJson, 0, 0, ValueOrder::kPhysical},
      {"bytes", Spec(PhysicalType::kByteArray, {}), std::nullopt, 0, 0,
       ValueOrder::kPhysical},
      {"fixed bytes", Spec(PhysicalType::kFixedLenByteArray, {}, 3), std::nullopt, 0,
       0, ValueOrder::kPhysical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<FileSchema> schema = BuildFileSchema("root", {&c.spec, 1});
    ASSERT_TRUE(schema.ok()) << schema.status().message();
    // Element 0 is the root, so the only column is element 1, while leaves leave out the root and
    // start at 0.
    const SchemaElement& element = schema->elements[1];
    EXPECT_EQ(element.converted_type, c.converted);
    EXPECT_EQ(element.logical_type, c.spec.logical_type);
    EXPECT_EQ(element.scale, c.scale);
    EXPECT_EQ(element.precision, c.precision);
    EXPECT_EQ(element.type_length, c.spec.type_length);
    EXPECT_EQ(schema->leaves[0].order, c.order);
    EXPECT_EQ(schema->leaves[0].input, ValueInput::kPlain);
    EXPECT_EQ(schema->leaves[0].type_length, c.spec.type_length);
    // In these cases the flag is set exactly when the column has a converted type; the two plain
    // byte columns expect it unset.
    EXPECT_EQ(schema->column_orders, c.converted.has_value());
  }
}

TEST(LogicalTypeTest, SpecsThatTheFormatCannotHoldNameTheColumn) {
  struct Case {
    ColumnSpec spec;
    const char* error;
  };
  // Spec leaves converted_type alone, so the conflict has to be added by hand: JSON as the logical
  // type against UTF8 as the converted one.
  ColumnSpec contradicting = Spec(PhysicalType::kByteArray, {.kind = Kind::kJson});
  contradicting.converted_type = ConvertedType::kUtf8;
  // The decimal limits follow from what a type holds for every value of that precision. INT32 ends
  // at 2147483647, so ten digits do not all fit and DECIMAL(10,2) is refused; INT64 stops at 18
  // digits and 16 bytes at 38 in the same way.
  const Case cases[] = {
      {Spec(PhysicalType::kInt64, {.kind = Kind::kDate}), "DATE needs INT32, not INT64"},
      {Spec(PhysicalType::kInt32, {.kind = Kind::kTimestamp}),
       "TIMESTAMP needs INT64, not INT32"},
      {Spec(PhysicalType::kInt32, {.kind = Kind::kString}),
       "STRING needs BYTE_ARRAY, not INT32"},
      {Spec(PhysicalType::kInt32, Integer(64, true)), "INT_64 needs INT64, not INT32"},
      {Spec(PhysicalType::kInt64, Integer(16, false)), "UINT_16 needs INT32, not INT64"},
      {Spec(PhysicalType::kInt32, Integer(12, true)),
       "an integer logical type of 12 bits: only 8, 16, 32 and 64 are"},
      {Spec(PhysicalType::kInt32, Decimal(10, 2)),
       "DECIMAL(10,2) needs INT64 or FIXED_LEN_BYTE_ARRAY, not INT32"},
      {Spec(PhysicalType::kInt64, Decimal(19, 2)),
       "DECIMAL(19,2) needs FIXED_LEN_BYTE_ARRAY, not INT64"},
      {Spec(PhysicalType::kFixedLenByteArray, Decimal(39, 2), 16),
       "DECIMAL(39,2) does not fit in 16 bytes"},
      {Spec(PhysicalType::kByteArray, Decimal(5, 2)),
       "DECIMAL(5,2) needs INT32, INT64 or FIXED_LEN_BYTE_ARRAY, not BYTE_ARRAY"},
      {Spec(PhysicalType::kInt32, Decimal(5, 6)),
       "DECIMAL(5,6): the precision must be positive and the scale between 0 and "
       "the precision"},
      {Spec(PhysicalType::kFixedLenByteArray, {}), "FIXED_LEN_BYTE_ARRAY needs a positive length"},
      {Spec(PhysicalType::kInt32, {}, 4), "only FIXED_LEN_BYTE_ARRAY takes a length"},
      {contradicting, "converted type UTF8 contradicts its logical type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Result<FileSchema> schema = BuildFileSchema("root", {&c.spec, 1});
    ASSERT_FALSE(schema.ok());
    EXPECT_EQ(schema.status().message(), std::string("column \"c\": ") + c.error);
  }
}

TEST(LogicalTypeTest, MaxDecimalDigitsOfFixedLengths) {
  // Indexed by length in bytes. An entry is the number of decimal digits that fit whatever their
  // values, with one bit spent on the sign: one byte reaches 127, so 2 digits, and four bytes
  // reach 2147483647, so 9.
  const int expected[] = {0, 2, 4, 6, 9, 11, 14, 16, 18, 21, 23, 26, 28, 31, 33, 35, 38};
  for (int32_t length = 0; length <= 16; ++length) {
    EXPECT_EQ(MaxDecimalDigits(length), expected[length]) << length;
  }
}

}  // namespace
}  // namespace rowhaul::parquet
