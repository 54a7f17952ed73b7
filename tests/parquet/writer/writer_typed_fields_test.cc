// Typed fields: numbers given as numbers to leaves of column text stand for
// their texts and give the same file, byte for byte, and the same errors;
// a field a leaf does not take fails at once, naming the column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/float_text.h"
#include "base/little_endian.h"
#include "parquet/writer/writer.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using ::rowhaul::testing::QueryDuckDb;
using ::rowhaul::testing::TempDir;
using testing::CheckFileLayout;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;

// A number a test row gives, as its text or as a typed field.
struct Number {
  // The default kind is kNull, so a value-initialised Number is NULL. Only the member that `kind`
  // selects carries meaning; the other stays 0.
  enum Kind { kNull, kInt64, kDouble } kind = kNull;
  int64_t int64 = 0;
  double float64 = 0;

  // An integer becomes its decimal digits and a double goes through AppendShortestFloat64. NULL
  // has no branch here and would come out as the text of 0.0, so a caller must rule out kNull
  // first, as WriteNumbers does.
  std::string Text() const {
    if (kind == kInt64) return std::to_string(int64);
    std::string text;
    AppendShortestFloat64(float64, &text);
    return text;
  }
  Field Typed() const {
    if (kind == kNull) return Field::Null();
    return kind == kInt64 ? Field::Int64(int64) : Field::Double(float64);
  }
};

Number N() { return {}; }
Number I(int64_t value) { return {.kind = Number::kInt64, .int64 = value}; }
Number D(double value) { return {.kind = Number::kDouble, .float64 = value}; }

// Goes through the eight stored bytes so that the exact bit pattern becomes the double, which a
// numeric conversion would not do. NumberRows relies on this for NaNs with a chosen sign and
// payload: 0xFFF8000000000000 has the sign bit set, and 0x7FF0000000000001 is a signaling NaN with
// payload 1.
double DoubleOfBits(uint64_t bits) {
  char bytes[8];
  StoreLittleEndian(bits, bytes);
  return LoadLittleEndian<double>(bytes);
}

// Writes `rows`; cells where `typed(row, column)` holds go as typed fields,
// the others as their texts. Returns the file, or the first error.
Result<std::string> WriteNumbers(std::span<const TestColumn> columns,
                                 const std::vector<std::vector<Number>>& rows,
                                 bool (*typed)(size_t row, size_t column)) {
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  if (!writer.ok()) return writer.status();
  // One text per column, because Field::Bytes views the string it is given. Each slot has to keep
  // its text until the whole row is written; a single shared string would leave earlier fields of
  // the row viewing overwritten characters. The next row reuses the slots, so Write must be done
  // with them when it returns.
  std::vector<std::string> texts(columns.size());
  std::vector<Field> fields(columns.size());
  for (size_t row = 0; row < rows.size(); ++row) {
    for (size_t column = 0; column < columns.size(); ++column) {
      const Number& number = rows[row][column];
      // NULL goes as Field::Null() in every mode, even under NeverTyped, so the modes differ only
      // in how the other numbers travel.
      if (number.kind == Number::kNull || typed(row, column)) {
        fields[column] = number.Typed();
      } else {
        texts[column] = number.Text();
        fields[column] = Field::Bytes(texts[column]);
      }
    }
    ROWHAUL_RETURN_IF_ERROR((*writer)->Write(fields));
  }
  // The bytes are taken only after Stop succeeds, since a Parquet file is complete only once its
  // footer is written. An error that surfaces this late is returned just like one from Write.
  ROWHAUL_RETURN_IF_ERROR((*writer)->Stop());
  return file.bytes();
}

bool NeverTyped(size_t, size_t) { return false; }
bool AlwaysTyped(size_t, size_t) { return true; }
bool EveryOtherRowTyped(size_t row, size_t) { return row % 2 == 0; }
// Switches form in runs of 700 rows with two of the six columns typed at a time. Rows 0 to 699
// type columns 0 and 3, rows 700 to 1399 type columns 2 and 5, rows 1400 to 2099 type columns 1
// and 4, and then the pattern repeats.
bool SomeColumnsTyped(size_t row, size_t column) { return (row / 700 + column) % 3 == 0; }

// The order must match the cells that NumberRows pushes. "id" and "ratio" are required, so their
// cells must not be NULL; "count" and "ratio" take the dictionary path.
const TestColumn kNumberColumns[] = {
    {"id", PhysicalType::kInt64},
    {"small", PhysicalType::kInt32, /*optional=*/true},
    {"price", PhysicalType::kDouble, true},
    {"count", PhysicalType::kInt64, true, /*dictionary=*/true},
    {"ratio", PhysicalType::kDouble, false, true},
    {"big", PhysicalType::kDouble, true},
};

// Rows over many flushes with the numbers whose texts are hardest to match:
// the integer extremes, -0.0, exponent forms, subnormals, infinities, NaNs of
// either sign and any payload, and integers that a double must round.
std::vector<std::vector<Number>> NumberRows() {
  const double inf = std::numeric_limits<double>::infinity();
  // Picked by i % 16, and the test below counts by position: index 0 is the only -0.0 and indexes
  // 11 to 13 are the NaNs. Reordering this list breaks those counts.
  const Number prices[] = {
      D(-0.0), D(0.0), D(1e6), D(123456), D(0.1), D(1.5e-7), D(5e-324), D(-2.2250738585072e-308),
      D(std::numeric_limits<double>::max()), D(inf), D(-inf),
      D(std::numeric_limits<double>::quiet_NaN()), D(DoubleOfBits(0xFFF8000000000000ull)),
      D(DoubleOfBits(0x7FF0000000000001ull)), D(1234567.5), D(-2.5e-5)};
  // These integers go to the DOUBLE column "big". 9007199254740993 is 2^53 + 1, halfway between
  // two doubles, and rounds to the even one, 9007199254740992; 9007199254740995 rounds up to
  // 9007199254740996. The test counts the first of these by its rounded value.
  const Number bigs[] = {I(9007199254740993), I(-9007199254740993), I(9007199254740995),
                         I(std::numeric_limits<int64_t>::min()),
                         I(std::numeric_limits<int64_t>::max()), I(123456789012345678),
                         I(999999999999999), I(-1)};
  const Number smalls[] = {I(std::numeric_limits<int32_t>::min()),
                           I(std::numeric_limits<int32_t>::max()), I(0), I(-7)};
  std::vector<std::vector<Number>> rows;
  for (int i = 0; i < 30000; ++i) {
    const Number id = i == 5   ? I(std::numeric_limits<int64_t>::min())
                      : i == 6 ? I(std::numeric_limits<int64_t>::max())
                               : I(i * 7919LL - 20000000);
    // A different prime sets the NULLs of each optional column, so they fall in different rows
    // except where multiples coincide, as in row 0. Row 1 is {-19992081, 2147483647, 0.0, -47,
    // 0.125, 1000000007}. "count" has 97 distinct values and "ratio" 51 counting -0.0, few enough
    // to repeat often in a dictionary.
    rows.push_back({id, i % 11 == 0 ? N() : smalls[i % 4],
                    i % 13 == 0 ? N() : (i % 3 == 0 ? D(i * 0.37) : prices[i % 16]),
                    i % 17 == 0 ? N() : I(i % 97 - 48),
                    i % 19 == 0 ? D(-0.0) : D((i % 50) / 8.0),
                    i % 23 == 0 ? N() : (i % 2 == 0 ? bigs[i / 2 % 8] : I(i * 1000000007LL))});
  }
  return rows;
}

TEST(WriterTypedFieldsTest, TypedNumbersGiveTheBytesOfTheirTexts) {
  const std::vector<std::vector<Number>> rows = NumberRows();
  // The all-text file is the reference that each typed mode is compared with.
  const Result<std::string> texts = WriteNumbers(kNumberColumns, rows, NeverTyped);
  ASSERT_TRUE(texts.ok()) << texts.status().message();
  const struct {
    const char* name;
    bool (*typed)(size_t, size_t);
  } modes[] = {{"all typed", AlwaysTyped},
               {"every other row", EveryOtherRowTyped},
               {"some columns by turns", SomeColumnsTyped}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    const Result<std::string> typed = WriteNumbers(kNumberColumns, rows, mode.typed);
    ASSERT_TRUE(typed.ok()) << typed.status().message();
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary files.
    EXPECT_TRUE(typed.value() == texts.value());
  }
  // One layout check and one DuckDB query serve all modes, because the other files were just
  // compared with these bytes.
  CheckFileLayout(texts.value());

  TempDir dir;
  const std::string path = dir.File("typed.parquet");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before DuckDB opens it.
  std::ofstream(path, std::ios::binary) << texts.value();
  // Plain equality cannot tell -0.0 from 0.0, so the query looks at the sign of the reciprocal.
  // DuckDB orders NaN above infinity, which makes max(price) NaN here.
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(small), count(*) FILTER (WHERE isnan(price)), "
      "count(*) FILTER (WHERE price = 0 AND sign(1 / price) < 0), max(price), "
      "sum(count), count(*) FILTER (WHERE big = 9007199254740992), min(big) "
      "FROM read_parquet('" + path + "')");
  ASSERT_FALSE(result.is_null());
  int64_t small = 0, nan = 0, negative_zero = 0, count = 0, rounded = 0;
  // Repeats the index rules of NumberRows and must change with them. Nonzero multiples of 3 hold i
  // * 0.37, which is neither zero nor NaN, so they add nothing to the price counts. "small" is
  // NULL in 2728 of the 30000 rows, leaving 27272. Since bigs[i / 2 % 8] is the first entry
  // exactly when an even i is a multiple of 16, `rounded` tests i % 16 == 0.
  for (int i = 0; i < 30000; ++i) {
    small += i % 11 != 0;
    const bool price = i % 13 != 0 && i % 3 != 0;
    nan += price && i % 16 >= 11 && i % 16 <= 13;
    negative_zero += price && i % 16 == 0;
    if (i % 17 != 0) count += i % 97 - 48;
    rounded += i % 23 != 0 && i % 16 == 0;
  }
  EXPECT_EQ(result["rows"][0],
            nlohmann::json::array({std::to_string(small), std::to_string(nan),
                                   std::to_string(negative_zero), "NaN",
                                   std::to_string(count), std::to_string(rounded),
                                   -9.223372036854776e18}));
}

// The complement of EveryOtherRowTyped: between the two, each bad row below is tried both as text
// and as a typed field.
bool OddRowsTyped(size_t row, size_t) { return row % 2 == 1; }

// An Int64 that an INT32 leaf cannot hold fails as its text does, and the
// earliest bad row wins whichever way it came.
TEST(WriterTypedFieldsTest, IntegersOutOfInt32RangeFailLikeTheirTexts) {
  const TestColumn columns[] = {{"a", PhysicalType::kInt32}, {"b", PhysicalType::kInt64}};
  // Eight rows make four blocks of two.
  const auto rows_with = [](size_t first_row, Number first, size_t second_row,
                            Number second) {
    // Column "b" stays 7, so the error can come only from column "a". Cases with a single bad row
    // pass the harmless I(1) as `first`.
    std::vector<std::vector<Number>> rows(8, {I(7), I(7)});
    rows[first_row][0] = first;
    rows[second_row][0] = second;
    return rows;
  };
  // 2147483648 is one above the INT32 maximum and -2147483649 one below the minimum. 4294967296 is
  // 2^32, whose low 32 bits are all zero, so plain truncation would turn it into a valid-looking
  // 0. With two bad rows the expected text names the earlier one.
  const struct Case {
    const char* name;
    std::vector<std::vector<Number>> rows;
    const char* error;
  } cases[] = {
      {"above", rows_with(0, I(1), 5, I(2147483648)), "integer overflow on token 2147483648"},
      {"far below", rows_with(0, I(1), 1, I(std::numeric_limits<int64_t>::min())),
       "integer overflow on token -9223372036854775808"},
      {"two in a block", rows_with(2, I(-2147483649), 3, I(4294967296)),
       "integer overflow on token -2147483649"},
      {"in an earlier block", rows_with(1, I(4294967296), 6, I(2147483648)),
       "integer overflow on token 4294967296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto typed : {NeverTyped, AlwaysTyped, EveryOtherRowTyped, OddRowsTyped}) {
      const Result<std::string> file = WriteNumbers(columns, c.rows, typed);
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(file.status().message(), c.error);
    }
  }
}

// A field its leaf does not take fails the row that holds it; the writer
// then holds the error and writes nothing more.
TEST(WriterTypedFieldsTest, FieldsALeafDoesNotTakeFailAtOnce) {
  // Builds a column whose input is PLAIN values rather than text. `length` matters for
  // FIXED_LEN_BYTE_ARRAY; the other types leave it 0.
  const auto plain = [](const char* name, PhysicalType type, int32_t length = 0) {
    TestColumn column{name, type};
    column.input = ValueInput::kPlain;
    column.type_length = length;
    return column;
  };
  // Named strings rather than temporaries, because the Bytes fields in `cases` view them until the
  // loop ends.
  const std::string sixteen(16, 'x');
  const std::string seventeen(17, 'x');
  // `good` is a field the leaf does accept, which shows that the column itself works. An Int64 is
  // fine for a PLAIN INT32 leaf up to 2147483647 and fails at 2147483648. A text DOUBLE leaf takes
  // an Int64 but not a Float. The explicit length 4 in case "a" keeps the zero bytes that a C
  // string would cut off.
  const struct Case {
    TestColumn column;
    Field good;
    Field bad;
    const char* error;
  } cases[] = {
      {plain("a", PhysicalType::kInt32), Field::Int64(-1), Field::Bytes({"\x01\0\0\0", 4}),
       "column \"a\": a byte string cannot be written to a PLAIN INT32 leaf"},
      {plain("b", PhysicalType::kInt32), Field::Int64(2147483647), Field::Int64(2147483648),
       "column \"b\": the Int64 2147483648 does not fit a PLAIN INT32 leaf"},
      {plain("c", PhysicalType::kInt64), Field::Int64(1), Field::Double(1),
       "column \"c\": a Double cannot be written to a PLAIN INT64 leaf"},
      {plain("d", PhysicalType::kFloat), Field::Float(1), Field::Double(1),
       "column \"d\": a Double cannot be written to a PLAIN FLOAT leaf"},
      {plain("e", PhysicalType::kDouble), Field::Double(1), Field::Float(1),
       "column \"e\": a Float cannot be written to a PLAIN DOUBLE leaf"},
      {plain("f", PhysicalType::kByteArray), Field::Bytes(""), Field::Int64(1),
       "column \"f\": an Int64 cannot be written to a PLAIN BYTE_ARRAY leaf"},
      {plain("g", PhysicalType::kFixedLenByteArray, 16), Field::Bytes(sixteen),
       Field::Bytes(seventeen),
       "column \"g\": a PLAIN FIXED_LEN_BYTE_ARRAY value takes 16 bytes, not 17"},
      {{"h", PhysicalType::kDouble}, Field::Int64(1), Field::Float(1),
       "column \"h\": a Float cannot be written to a text DOUBLE leaf"},
      {{"i", PhysicalType::kInt64}, Field::Int64(1), Field::Double(1),
       "column \"i\": a Double cannot be written to a text INT64 leaf"},
      {{"j", PhysicalType::kByteArray}, Field::Bytes("x"), Field::Int64(1),
       "column \"j\": an Int64 cannot be written to a text BYTE_ARRAY leaf"},
      {plain("k", PhysicalType::kInt64), Field::Int64(1), Field::Null(),
       "NULL in column \"k\", which the database reports as NOT NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    MemoryOutputFile file;
    auto writer = Writer::Create(MakeSchema({&c.column, 1}), &file);
    ASSERT_TRUE(writer.ok()) << writer.status().message();
    ASSERT_TRUE((*writer)->Write({&c.good, 1}).ok());
    EXPECT_EQ((*writer)->Write({&c.bad, 1}).message(), c.error);
    // A row that was accepted before now gets the old error, so the failure belongs to the writer
    // and not just to the bad row.
    EXPECT_EQ((*writer)->Write({&c.good, 1}).message(), c.error);
    EXPECT_EQ((*writer)->Stop().message(), c.error);
    // Only the leading magic reached the output: the first good row was accepted but not yet
    // appended, and Stop adds no footer after an error.
    EXPECT_EQ(file.bytes(), "PAR1");
  }
}

}  // namespace
}  // namespace rowhaul::parquet
