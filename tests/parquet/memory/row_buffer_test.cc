/*
 * Tests how a row buffer splits appended rows into one store for each leaf. A row of four fields
 * goes in through Append, matched by position with kLeaves, and is read back through cells(): one
 * kind for each row, and a value in the store for its form unless the field was NULL. Values are
 * packed, so the index of a value can be lower than its row number. Append must be all or nothing,
 * since kinds and values would otherwise fall out of step for later rows.
 */
#include "parquet/memory/row_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rowhaul::parquet {
namespace {

template <typename T>
std::vector<T> Values(const HugePageVector<T>& store) {
  return {store.begin(), store.end()};
}

// An optional leaf gets definition level 1 and so admits NULL. type_length matters to the
// fixed-length leaf alone, so the others leave it 0.
LeafColumn Leaf(std::string name, PhysicalType type, ValueInput input, bool optional,
                int32_t type_length = 0) {
  LeafColumn leaf;
  leaf.path = {std::move(name)};
  leaf.type = type;
  leaf.input = input;
  leaf.max_definition_level = optional ? 1 : 0;
  leaf.type_length = type_length;
  return leaf;
}

const LeafColumn kLeaves[] = {
    Leaf("text", PhysicalType::kByteArray, ValueInput::kText, true),
    Leaf("count", PhysicalType::kInt32, ValueInput::kPlain, false),
    Leaf("price", PhysicalType::kDouble, ValueInput::kText, true),
    Leaf("code", PhysicalType::kFixedLenByteArray, ValueInput::kPlain, false, 2),
};

// Each field lands in its leaf's store in the form the leaf converts from:
// texts and byte strings in the arena, typed numbers as numbers.
TEST(RowBufferTest, FieldsLandInTheirLeavesStores) {
  RowBuffer rows(kLeaves);
  const Field first[] = {Field::Bytes("a"), Field::Int64(-7),
                         Field::Double(std::nan("1")), Field::Bytes("xy")};
  const Field second[] = {Field::Null(), Field::Int64(2147483647), Field::Bytes("1.5"),
                          Field::Bytes("zz")};
  const Field third[] = {Field::Bytes(""), Field::Int64(0),
                         Field::Int64(9007199254740993), Field::Bytes({"\0\1", 2})};
  // The arrays decay to pointers inside the braced list, so the length 4 has to be given again; it
  // must match the number of leaves.
  for (const auto& row : {first, second, third}) ASSERT_TRUE(rows.Append({row, 4}).ok());
  EXPECT_EQ(rows.num_rows(), 3u);

  const LeafCells& text = rows.cells(0);
  EXPECT_EQ(Values(text.kinds),
            (std::vector<uint8_t>{kValueCell, kNullCell, kValueCell}));
  ASSERT_EQ(text.byte_strings.size(), 2u);
  EXPECT_EQ(text.byte_strings[0], "a");
  EXPECT_EQ(text.byte_strings[1], "");
  EXPECT_EQ(Values(rows.cells(1).int32s), (std::vector<int32_t>{-7, 2147483647, 0}));
  const LeafCells& price = rows.cells(2);
  // The kinds say which store holds the next value: rows 0 and 2 take doubles[0] and doubles[1],
  // row 1 takes byte_strings[0].
  EXPECT_EQ(Values(price.kinds),
            (std::vector<uint8_t>{kNumberCell, kValueCell, kNumberCell}));
  EXPECT_EQ(price.byte_strings[0], "1.5");
  ASSERT_EQ(price.doubles.size(), 2u);
  EXPECT_TRUE(std::isnan(price.doubles[0]));
  EXPECT_FALSE(std::signbit(price.doubles[0]));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; it rounds to the even neighbour
  // 2^53.
  EXPECT_EQ(price.doubles[1], 9007199254740992.0);
  EXPECT_EQ(rows.cells(3).byte_strings[1], "zz");
  // Kinds, values and the end offsets of byte strings.
  EXPECT_EQ(rows.held_bytes(), (1 + 8 + 1) + 1 + (1 + 8 + 0) + 3 * (1 + 4) + (1 + 8) +
                                   (1 + 8 + 3) + (1 + 8) + 3 * (1 + 8 + 2));
}

// A refused row leaves nothing behind, wherever in the row it is refused.
TEST(RowBufferTest, ARefusedRowLeavesNothingBehind) {
  const Field good[] = {Field::Bytes("a"), Field::Int64(1), Field::Int64(2),
                        Field::Bytes("xy")};
  const std::string too_long(3, 'x');
  const struct Case {
    const char* name;
    std::vector<Field> row;
  } cases[] = {
      {"first field",
       {Field::Int64(1), Field::Int64(1), Field::Null(), Field::Bytes("xy")}},
      {"INT32 out of range",
       {Field::Bytes("b"), Field::Int64(2147483648), Field::Null(), Field::Bytes("xy")}},
      {"third field",
       {Field::Null(), Field::Int64(1), Field::Float(1), Field::Bytes("xy")}},
      {"last field",
       {Field::Bytes("b"), Field::Int64(1), Field::Double(1.5), Field::Bytes(too_long)}},
      {"NULL in a REQUIRED leaf",
       {Field::Bytes("b"), Field::Int64(1), Field::Bytes("2"), Field::Null()}},
  };
  // Each case spoils one field and keeps the others acceptable, so the refusal can only come from
  // that field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowBuffer rows(kLeaves);
    ASSERT_TRUE(rows.Append(good).ok());
    const uint64_t held = rows.held_bytes();
    EXPECT_FALSE(rows.Append(c.row).ok());
    EXPECT_EQ(rows.num_rows(), 1u);
    EXPECT_EQ(rows.held_bytes(), held);
    for (size_t leaf = 0; leaf < std::size(kLeaves); ++leaf) {
      SCOPED_TRACE(leaf);
      const LeafCells& cells = rows.cells(leaf);
      EXPECT_EQ(cells.kinds.size(), 1u);
      EXPECT_EQ(cells.byte_strings.size() + cells.int32s.size() + cells.doubles.size(),
                1u);
    }
    EXPECT_EQ(rows.cells(0).byte_strings.total_length(), 1u);
    // A good row after the refusal must land at index 1; leftover bytes or offsets would shift it.
    ASSERT_TRUE(rows.Append(good).ok());
    EXPECT_EQ(rows.cells(0).byte_strings[1], "a");
    EXPECT_EQ(rows.cells(3).byte_strings[1], "xy");
  }
}

}  // namespace
}  // namespace rowhaul::parquet
