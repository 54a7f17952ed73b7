/*
 * Pins down how a database column's type name and nullability become a Parquet column spec. One
 * table pairs type names with the expected physical type, UTF-8 annotation and encoding, and a
 * nested loop derives a spec for both nullable values of a row and compares it field by field.
 */
#include "app/columns/schema_derivation.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

using parquet::ConvertedType;
using parquet::Encoding;
using parquet::PhysicalType;
using parquet::Repetition;

TEST(SchemaDerivationTest, TypeTable) {
  struct Case {
    const char* type_name;
    PhysicalType type;
    bool utf8;
    Encoding encoding;
  };
  // The lookup is exact and minds case: INT gives kInt32, while int lands with FLOAT, UNSIGNED
  // BIGINT and the empty name in the fallback, UTF-8 bytes with kPlainDictionary. DATE has the
  // same type but keeps kPlain, so the encoding alone tells it from an unknown name.
  const Case cases[] = {
      {"INT", PhysicalType::kInt32, false, Encoding::kPlain},
      {"TINYINT", PhysicalType::kInt32, false, Encoding::kPlain},
      {"BIGINT", PhysicalType::kInt64, false, Encoding::kPlain},
      {"INTEGER", PhysicalType::kInt64, false, Encoding::kPlain},
      {"DOUBLE", PhysicalType::kDouble, false, Encoding::kPlain},
      {"DECIMAL", PhysicalType::kDouble, false, Encoding::kPlain},
      {"CHAR", PhysicalType::kByteArray, true, Encoding::kPlain},
      {"TEXT", PhysicalType::kByteArray, true, Encoding::kPlain},
      {"VARCHAR", PhysicalType::kByteArray, true, Encoding::kPlain},
      {"DATE", PhysicalType::kByteArray, true, Encoding::kPlain},
      {"DATETIME", PhysicalType::kByteArray, true, Encoding::kPlain},
      {"TIMESTAMP", PhysicalType::kByteArray, true, Encoding::kPlain},
      {"int", PhysicalType::kByteArray, true, Encoding::kPlainDictionary},
      {"UNSIGNED BIGINT", PhysicalType::kByteArray, true, Encoding::kPlainDictionary},
      {"FLOAT", PhysicalType::kByteArray, true, Encoding::kPlainDictionary},
      {"", PhysicalType::kByteArray, true, Encoding::kPlainDictionary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    for (bool nullable : {false, true}) {
      // The comma in the name must come through unchanged.
      const parquet::ColumnSpec spec = DeriveColumnSpec({"a,b", c.type_name, nullable});
      EXPECT_EQ(spec.name, "a,b");
      EXPECT_EQ(spec.type, c.type);
      EXPECT_EQ(spec.converted_type.has_value(), c.utf8);
      if (c.utf8) {
        EXPECT_EQ(*spec.converted_type, ConvertedType::kUtf8);
      }
      EXPECT_EQ(spec.encoding, c.encoding);
      EXPECT_EQ(spec.repetition, nullable ? Repetition::kOptional : Repetition::kRequired);
    }
  }
}

}  // namespace
}  // namespace rowhaul::app
