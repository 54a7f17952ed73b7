// Exactly typed columns: logical types, typed PLAIN input, FLOAT and
// FIXED_LEN_BYTE_ARRAY, and the statistics order of each, read back by DuckDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "base/little_endian.h"
#include "parquet/file/file_schema.h"
#include "parquet/writer/writer.h"
#include "tests/parquet/thrift_reader_util.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using ::rowhaul::testing::QueryDuckDb;
using ::rowhaul::testing::TempDir;
using testing::CheckFileLayout;
using testing::DecodeFooter;
using testing::MemoryOutputFile;
using Kind = ColumnLogicalType::Kind;
// A cell of a test row: NULL, a number or the bytes of a byte string.
using Cell = std::variant<std::monostate, int64_t, float, double, std::string>;
// A default-constructed variant holds its first alternative, std::monostate, so this cell has
// index 0 and FieldOf turns it into Field::Null().
const Cell kNullCell;

// Serves INT32 columns as well as INT64 ones: a cell has one integer alternative, int64_t, and the
// column's PhysicalType decides the stored width.
Cell I(int64_t value) { return value; }
// UINT_32 and UINT_64 values keep their bit pattern in INT32 and INT64.
Cell U32(uint32_t value) { return int64_t{static_cast<int32_t>(value)}; }
// The cast wraps modulo 2^64: 18446744073709551615 becomes -1 and 2^63 becomes the smallest
// int64_t. U32 does the same at 32 bits before it widens, so 4294967295 also becomes -1.
Cell U64(uint64_t value) { return static_cast<int64_t>(value); }
// F and D are separate so that the argument's type picks the variant alternative, and with it the
// Field kind; a float passed through D would reach the writer as a double.
Cell F(float value) { return value; }
Cell D(double value) { return value; }
Cell B(std::string bytes) { return bytes; }

// The case numbers are positions in Cell's list of alternatives, so reordering that list means
// renumbering them. A byte string's Field only views the string inside `cell`, so the cell must
// outlive the Field.
Field FieldOf(const Cell& cell) {
  switch (cell.index()) {
    case 1: return Field::Int64(std::get<int64_t>(cell));
    case 2: return Field::Float(std::get<float>(cell));
    case 3: return Field::Double(std::get<double>(cell));
    case 4: return Field::Bytes(std::get<std::string>(cell));
    default: return Field::Null();
  }
}

// For kinds that need no parameters; the other members of ColumnLogicalType keep their defaults.
ColumnLogicalType Logical(Kind kind) { return ColumnLogicalType{.kind = kind}; }
ColumnLogicalType Integer(int bits, bool is_signed) {
  return {.kind = Kind::kInteger, .bit_width = bits, .is_signed = is_signed};
}
// Cells of such a column hold the unscaled integer: under Decimal(9, 2), I(-999999999) reads back
// as -9999999.99.
ColumnLogicalType Decimal(int precision, int scale) {
  return {.kind = Kind::kDecimal, .precision = precision, .scale = scale};
}
// The flag decides the type DuckDB reports: false gives TIMESTAMP, true gives TIMESTAMP WITH TIME
// ZONE. The cells count microseconds since the epoch in both cases.
ColumnLogicalType Timestamp(bool utc) {
  return {.kind = Kind::kTimestamp, .adjusted_to_utc = utc};
}

// `type_length` is a width in bytes and is passed only for FIXED_LEN_BYTE_ARRAY columns, where the
// cells must be exactly that long; elsewhere it stays 0.
ColumnSpec Plain(std::string name, PhysicalType type, ColumnLogicalType logical,
                 int32_t type_length = 0) {
  ColumnSpec spec;
  spec.name = std::move(name);
  spec.type = type;
  spec.logical_type = logical;
  spec.type_length = type_length;
  // OPTIONAL lets a test put kNullCell in any column, as the all-NULL row of EveryTypeRows does.
  spec.repetition = Repetition::kOptional;
  spec.input = ValueInput::kPlain;
  return spec;
}

// The PLAIN bytes of a number, as statistics hold them.
template <typename T>
std::string Le(T value) {
  // For example 1.5f, whose bits are 0x3FC00000, gives the bytes 00 00 C0 3F. Comparing such bytes
  // with a footer's bounds also tells -0.0 from 0.0, which comparing the numbers would not.
  std::string bytes;
  AppendLittleEndian(value, &bytes);
  return bytes;
}

// An unscaled decimal as `length` bytes of big-endian two's complement.
std::string BigEndian(__int128 unscaled, int length) {
  // Filled from the last byte backwards, lowest eight bits first. BigEndian(-3, 9) writes FD into
  // byte 8, and the shifted value is then -1, so the other eight bytes become FF. `length` must be
  // wide enough for the value, since higher bits are dropped without a check.
  std::string bytes(static_cast<size_t>(length), '\0');
  for (int i = length - 1; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>(unscaled & 0xFF);
    unscaled >>= 8;  // arithmetic: negatives fill with 0xFF
  }
  return bytes;
}

// Built digit by digit because C++ has no 128-bit integer literal: 0, 9, 99, 999 and so on.
// Nines(38) is 10^38 - 1, which fits below 2^127 (about 1.7 * 10^38); 39 digits would overflow.
__int128 Nines(int digits) {
  __int128 value = 0;
  for (int i = 0; i < digits; ++i) value = value * 10 + 9;
  return value;
}

// Hands back the status of the first step that fails instead of recording a test failure, so a
// test can also use it to check that a schema is refused. With an empty `rows` it still builds the
// schema, creates the writer and stops it.
Result<std::string> TryWrite(const std::vector<ColumnSpec>& specs,
                             const std::vector<std::vector<Cell>>& rows) {
  Result<FileSchema> schema = BuildFileSchema("root", specs);
  if (!schema.ok()) return schema.status();
  MemoryOutputFile file;
  auto writer = Writer::Create(std::move(schema).value(), &file);
  if (!writer.ok()) return writer.status();
  for (const std::vector<Cell>& cells : rows) {
    // The Fields view strings owned by `cells`, which belongs to the caller's `rows` and so stays
    // alive through the Write below.
    std::vector<Field> row;
    for (const Cell& cell : cells) row.push_back(FieldOf(cell));
    ROWHAUL_RETURN_IF_ERROR((*writer)->Write(row));
  }
  // The bytes are taken only once Stop has succeeded, because a Parquet file is unreadable until
  // its footer is written at the end.
  ROWHAUL_RETURN_IF_ERROR((*writer)->Stop());
  return file.bytes();
}

// Returns a path even when the write failed: the failure is recorded and an empty file is saved,
// so the caller goes on and its own check of the query result stops the test.
std::string WriteFile(const TempDir& dir, const std::string& name,
                      const std::vector<ColumnSpec>& specs,
                      const std::vector<std::vector<Cell>>& rows) {
  const Result<std::string> bytes = TryWrite(specs, rows);
  EXPECT_TRUE(bytes.ok()) << bytes.status().message();
  const std::string path = dir.File(name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // anyone opens the path. value() is called only on success.
  std::ofstream(path, std::ios::binary) << (bytes.ok() ? bytes.value() : std::string());
  return path;
}

// Every kind of exact column, with both extremes, a middle row and NULLs.
std::vector<ColumnSpec> EveryTypeSpecs() {
  // The order is shared with the cells in EveryTypeRows and with the expected types, the SELECT
  // list and the expected schema in the test below; a new column has to be added at the same
  // position in each of them.
  std::vector<ColumnSpec> specs = {
      Plain("i8", PhysicalType::kInt32, Integer(8, true)),
      Plain("u8", PhysicalType::kInt32, Integer(8, false)),
      Plain("i16", PhysicalType::kInt32, Integer(16, true)),
      Plain("u16", PhysicalType::kInt32, Integer(16, false)),
      Plain("i32", PhysicalType::kInt32, Integer(32, true)),
      Plain("u32", PhysicalType::kInt32, Integer(32, false)),
      Plain("i64", PhysicalType::kInt64, Integer(64, true)),
      Plain("u64", PhysicalType::kInt64, Integer(64, false)),
      Plain("f", PhysicalType::kFloat, Logical(Kind::kNone)),
      Plain("d", PhysicalType::kDouble, Logical(Kind::kNone)),
      Plain("dec9", PhysicalType::kInt32, Decimal(9, 2)),
      Plain("dec18", PhysicalType::kInt64, Decimal(18, 4)),
      Plain("dec38", PhysicalType::kFixedLenByteArray, Decimal(38, 10), 16),
      Plain("day", PhysicalType::kInt32, Logical(Kind::kDate)),
      Plain("local", PhysicalType::kInt64, Timestamp(false)),
      Plain("utc", PhysicalType::kInt64, Timestamp(true)),
      Plain("s", PhysicalType::kByteArray, Logical(Kind::kString)),
      Plain("j", PhysicalType::kByteArray, Logical(Kind::kJson)),
      Plain("b", PhysicalType::kByteArray, Logical(Kind::kNone)),
      Plain("e", PhysicalType::kByteArray, Logical(Kind::kString)),
  };
  // Only "e" asks for a dictionary, which the test's last query contrasts with "b".
  specs.back().encoding = Encoding::kPlainDictionary;
  return specs;
}

std::vector<std::vector<Cell>> EveryTypeRows() {
  using L32 = std::numeric_limits<int32_t>;
  using L64 = std::numeric_limits<int64_t>;
  const float inf = std::numeric_limits<float>::infinity();
  const double dinf = std::numeric_limits<double>::infinity();
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01b" would
  // be one escape, not 01 and then 'b'. The length 5 is needed because the string starts with a
  // zero byte. The bytes are 00 FF 01 62 00, as hex(b) shows in the test.
  const std::string bytes("\x00\xFF\x01" "b\x00", 5);
  // The rows are, in order, the low extremes, the high extremes, a middle row with -1, negative
  // zero and NaN, a row of twenty NULLs, and small values. The expected JSON lists them in the
  // same order, so the two must change together.
  return {
      {I(-128), I(0), I(-32768), I(0), I(L32::min()), I(0), I(L64::min()), U64(0), F(-inf),
       D(-dinf), I(-999999999), I(-999999999999999999), B(BigEndian(-Nines(38), 16)),
       I(-719162) /* 0001-01-01 */, I(0), I(-1), B("caf\xC3\xA9"), B(R"({"a":[1,2]})"),
       B(bytes), B("red")},
      {I(127), I(255), I(32767), I(65535), I(L32::max()), U32(4294967295u), I(L64::max()),
       U64(18446744073709551615ull), F(inf), D(dinf), I(999999999),
       I(999999999999999999), B(BigEndian(Nines(38), 16)), I(2932896) /* 9999-12-31 */,
       I(1600000000123456), I(1600000000123456), B(""), B("[]"), B(std::string()),
       B("green")},
      {I(-1), I(1), I(-1), I(1), I(-1), U32(2147483648u), I(-1), U64(9223372036854775808ull),
       F(-0.0f), D(std::numeric_limits<double>::quiet_NaN()), I(-1), I(-1),
       B(BigEndian(-1, 16)), I(10957), I(-1), I(0), B("x"), B("null"),
       B(std::string("\xFF\xFF", 2)), B("red")},
      std::vector<Cell>(20, kNullCell),
      {I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0),
       F(std::numeric_limits<float>::quiet_NaN()), D(0.5), I(1), I(1), B(BigEndian(1, 16)),
       I(-1), I(1), I(1), B("y"), B("{}"), B(std::string(1, '\0')), B("red")},
  };
}

TEST(WriterExactTypesTest, EveryTypeReadsBackWithItsTypeAndValues) {
  TempDir dir;
  const std::string path =
      WriteFile(dir, "exact.parquet", EveryTypeSpecs(), EveryTypeRows());
  // CheckFileLayout returns one entry for each column chunk; five rows fit in one row group, so
  // twenty columns give twenty chunks.
  EXPECT_EQ(CheckFileLayout(testing::ReadFileBytes(path)).size(), 20u);
  const std::string file = "read_parquet('" + path + "')";

  const nlohmann::json described = QueryDuckDb("DESCRIBE SELECT * FROM " + file);
  ASSERT_FALSE(described.is_null());
  const std::vector<std::string> types = {
      "TINYINT", "UTINYINT", "SMALLINT", "USMALLINT", "INTEGER", "UINTEGER",
      "BIGINT", "UBIGINT", "FLOAT", "DOUBLE", "DECIMAL(9,2)", "DECIMAL(18,4)",
      "DECIMAL(38,10)", "DATE", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE",
      "VARCHAR", "JSON", "BLOB", "VARCHAR"};
  // The sizes are checked first because the loop indexes the result by position. Column 0 of
  // DESCRIBE is the name and column 1 the type.
  ASSERT_EQ(described["rows"].size(), types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(described["rows"][i][1], types[i]) << described["rows"][i][0];
  }

  // Every value as text, timestamps as microseconds and bytes in hex, so
  // that nothing passes through a JSON number.
  const nlohmann::json values = QueryDuckDb(
      "SELECT i8::VARCHAR, u8::VARCHAR, i16::VARCHAR, u16::VARCHAR, "
      "i32::VARCHAR, u32::VARCHAR, i64::VARCHAR, u64::VARCHAR, f::VARCHAR, "
      "d::VARCHAR, dec9::VARCHAR, dec18::VARCHAR, dec38::VARCHAR, "
      "day::VARCHAR, epoch_us(local)::VARCHAR, epoch_us(utc)::VARCHAR, s, "
      "j::VARCHAR, hex(b), e FROM " + file);
  ASSERT_FALSE(values.is_null());
  // Some values show the mapping: I(-1) in dec9 has scale 2 and reads -0.01, I(10957) days is
  // 2000-01-01, and U32(2147483648u), stored as a negative INT32, reads back as 2147483648. The
  // "null" in column j of the third row is JSON text, not a NULL, unlike the unquoted nulls of the
  // fourth row.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    ["-128", "0", "-32768", "0", "-2147483648", "0", "-9223372036854775808",
     "0", "-inf", "-inf", "-9999999.99", "-99999999999999.9999",
     "-9999999999999999999999999999.9999999999", "0001-01-01", "0", "-1",
     "café", "{\"a\":[1,2]}", "00FF016200", "red"],
    ["127", "255", "32767", "65535", "2147483647", "4294967295",
     "9223372036854775807", "18446744073709551615", "inf", "inf",
     "9999999.99", "99999999999999.9999",
     "9999999999999999999999999999.9999999999", "9999-12-31",
     "1600000000123456", "1600000000123456", "", "[]", "", "green"],
    ["-1", "1", "-1", "1", "-1", "2147483648", "-1", "9223372036854775808",
     "-0.0", "nan", "-0.01", "-0.0001", "-0.0000000001", "2000-01-01", "-1",
     "0", "x", "null", "FFFF", "red"],
    [null, null, null, null, null, null, null, null, null, null, null, null,
     null, null, null, null, null, null, null, null],
    ["0", "0", "0", "0", "0", "0", "0", "0", "nan", "0.5", "0.01", "0.0001",
     "0.0000000001", "1969-12-31", "1", "1", "y", "{}", "00", "red"]
  ])");
  ASSERT_EQ(values["rows"].size(), expected.size());
  for (size_t row = 0; row < expected.size(); ++row) {
    EXPECT_EQ(values["rows"][row], expected[row]) << "row " << row;
  }

  // The legacy annotations that readers without logical types go by.
  const nlohmann::json schema = QueryDuckDb(
      "SELECT name, converted_type, scale, precision, type_length "
      "FROM parquet_schema('" + path + "') WHERE type IS NOT NULL");
  // The filter on `type` drops the root of the schema, a group without a physical type, so one row
  // is left for each leaf.
  ASSERT_FALSE(schema.is_null());
  // Columns f, d and b have no logical type and so no legacy annotation. Both timestamps show
  // TIMESTAMP_MICROS, so the difference between local and UTC is visible only in the DESCRIBE
  // check above.
  const nlohmann::json expected_schema = nlohmann::json::parse(R"([
    ["i8", "INT_8", "0", "0", "0"], ["u8", "UINT_8", "0", "0", "0"],
    ["i16", "INT_16", "0", "0", "0"], ["u16", "UINT_16", "0", "0", "0"],
    ["i32", "INT_32", "0", "0", "0"], ["u32", "UINT_32", "0", "0", "0"],
    ["i64", "INT_64", "0", "0", "0"], ["u64", "UINT_64", "0", "0", "0"],
    ["f", null, "0", "0", "0"], ["d", null, "0", "0", "0"],
    ["dec9", "DECIMAL", "2", "9", "0"], ["dec18", "DECIMAL", "4", "18", "0"],
    ["dec38", "DECIMAL", "10", "38", "16"], ["day", "DATE", "0", "0", "0"],
    ["local", "TIMESTAMP_MICROS", "0", "0", "0"],
    ["utc", "TIMESTAMP_MICROS", "0", "0", "0"], ["s", "UTF8", "0", "0", "0"],
    ["j", "JSON", "0", "0", "0"], ["b", null, "0", "0", "0"],
    ["e", "UTF8", "0", "0", "0"]
  ])");
  EXPECT_EQ(schema["rows"], expected_schema);

  // PLAIN text still goes through the dictionary where the column asks.
  const nlohmann::json chunks = QueryDuckDb(
      "SELECT path_in_schema, dictionary_page_offset IS NOT NULL, encodings "
      "FROM parquet_metadata('" + path + "') WHERE path_in_schema IN ('e', 'b')");
  ASSERT_FALSE(chunks.is_null());
  // RLE appears for both because OPTIONAL columns carry definition levels. Only "e" has a
  // dictionary page offset and dictionary encodings.
  EXPECT_EQ(chunks["rows"], nlohmann::json::parse(R"([
    ["b", false, "RLE, BIT_PACKED, PLAIN"],
    ["e", true, "RLE, BIT_PACKED, PLAIN, PLAIN_DICTIONARY, RLE_DICTIONARY"]
  ])"));
}

// The size is checked before the load, which takes a bare pointer: a bound of the wrong length
// records a failure and yields T{} instead of reading past the string's end.
template <typename T>
T FromLe(const std::string& bytes) {
  EXPECT_EQ(bytes.size(), sizeof(T));
  return bytes.size() == sizeof(T) ? LoadLittleEndian<T>(bytes.data()) : T{};
}

// Even rows hold small values, odd rows values that a signed or byte-wise
// comparison puts on the wrong side: UINT64 at or above 2^63, negative
// decimals in fixed bytes. Every page and the chunk mix both.
constexpr int kOrderRows = 3000;
// The first value whose bits read as negative in int64_t. A signed comparison would therefore
// place the odd rows of UnsignedAt below the even ones.
constexpr uint64_t kHigh = uint64_t{1} << 63;

// Yields 0, 2^63 + 1, 2, 2^63 + 3 and so on. Over kOrderRows rows the smallest is 0 and the
// largest is row 2999's 2^63 + 2999 = 9223372036854778807, the maximum expected of the u64 chunk.
uint64_t UnsignedAt(int row) {
  return row % 2 == 0 ? static_cast<uint64_t>(row) : kHigh + static_cast<uint64_t>(row);
}
// Yields 0, -1, 2, -3 and so on, from -2999 to 2998; at scale 2 that is -29.99 to 29.98. In
// big-endian bytes the negatives start with FF, so a plain byte comparison would rank them above
// the positives.
int64_t DecimalAt(int row) { return row % 2 == 0 ? row : -row; }

TEST(WriterExactTypesTest, StatisticsFollowTheOrderOfEachLogicalType) {
  // Nine bytes is the smallest width for 20 digits: eight signed bytes end near 9.2 * 10^18, while
  // nine reach about 2.3 * 10^21. "i64" is the control, whose logical order is the plain signed
  // one.
  const std::vector<ColumnSpec> specs = {
      Plain("u64", PhysicalType::kInt64, Integer(64, false)),
      Plain("u32", PhysicalType::kInt32, Integer(32, false)),
      Plain("dec", PhysicalType::kFixedLenByteArray, Decimal(20, 2), 9),
      Plain("i64", PhysicalType::kInt64, Integer(64, true)),
  };
  std::vector<std::vector<Cell>> rows;
  for (int row = 0; row < kOrderRows; ++row) {
    // The u32 column has just two values: the shift gives 0 for even rows and 2147483648 for odd
    // ones, and the OR with the row's low bit makes the latter 2147483649.
    rows.push_back({U64(UnsignedAt(row)),
                    U32(static_cast<uint32_t>(UnsignedAt(row) >> 32) | (row % 2)),
                    B(BigEndian(DecimalAt(row), 9)), I(DecimalAt(row))});
  }
  TempDir dir;
  const std::string path = WriteFile(dir, "order.parquet", specs, rows);
  const std::string file = "read_parquet('" + path + "')";

  // Pruning by the statistics answers as a scan would.
  const nlohmann::json counts = QueryDuckDb(
      "SELECT (SELECT count(*) FROM " + file + " WHERE u64 > 9223372036854775807), "
      "(SELECT count(*) FROM " + file + " WHERE u64 < 5), "
      "(SELECT count(*) FROM " + file + " WHERE u32 >= 2147483648), "
      "(SELECT count(*) FROM " + file + " WHERE dec < 0), "
      "(SELECT count(*) FROM " + file + " WHERE dec > 29.97), "
      "(SELECT count(*) FROM " + file + " WHERE dec < -29.98)");
  ASSERT_FALSE(counts.is_null());
  // Half of the 3000 rows are odd, which gives the three 1500s. u64 < 5 matches rows 0, 2 and 4;
  // dec > 29.97 matches only row 2998 (29.98), and dec < -29.98 only row 2999 (-29.99). Bounds
  // kept in the wrong order could prune matching rows and lower these counts.
  EXPECT_EQ(counts["rows"][0],
            nlohmann::json::parse(R"(["1500", "3", "1500", "1500", "1", "1"])"));

  const nlohmann::json metadata = QueryDuckDb(
      "SELECT path_in_schema, stats_min_value, stats_max_value, stats_min, stats_max "
      "FROM parquet_metadata('" + path + "')");
  ASSERT_FALSE(metadata.is_null());
  // The deprecated pair, the last two columns, is null where signed comparison of the stored form
  // is not the logical order; only i64 has both pairs.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    ["u64", "0", "9223372036854778807", null, null],
    ["u32", "0", "2147483649", null, null],
    ["dec", "-29.99", "29.98", null, null],
    ["i64", "-2999", "2998", "-2999", "2998"]
  ])");
  // Chunks are matched to expectations by column name, so the order of the query's rows does not
  // matter. The expected bounds are those of the whole column, so a chunk passes only if it holds
  // both extremes.
  for (const nlohmann::json& chunk : metadata["rows"]) {
    for (const nlohmann::json& want : expected) {
      if (want[0] == chunk[0]) {
        EXPECT_EQ(chunk, want);
      }
    }
  }

  // Each page's bounds in the column index, against the rows it holds.
  const std::string bytes = testing::ReadFileBytes(path);
  const testing::ThriftValue footer = DecodeFooter(bytes);
  for (const testing::ThriftValue& group : footer[4].list) {
    const testing::ThriftValue& u64_chunk = group[1].list[0];
    // In a Parquet ColumnChunk, field 6 is the offset of the column index and field 4 that of the
    // offset index. The first holds each page's minimum (field 2) and maximum (field 3), the
    // second each page's location, including its first row.
    size_t offset = static_cast<size_t>(u64_chunk[6].i);
    const testing::ThriftValue index = testing::DecodeStruct(bytes, &offset);
    offset = static_cast<size_t>(u64_chunk[4].i);
    const testing::ThriftValue locations = testing::DecodeStruct(bytes, &offset);
    const auto& pages = locations[1].list;
    // Both indexes have one entry per page, and the loop below uses the same `page` to index each
    // of them.
    ASSERT_EQ(index[2].list.size(), pages.size());
    int group_start = 0;  // rows of earlier groups
    // Adds up the row counts of the groups before this one. Comparing addresses finds the current
    // group, which works because both loops take references into the same footer list.
    for (const auto& earlier : footer[4].list) {
      if (&earlier == &group) break;
      group_start += static_cast<int>(earlier[3].i);
    }
    for (size_t page = 0; page < pages.size(); ++page) {
      SCOPED_TRACE(page);
      // A page's first row index counts from the start of its row group, so group_start turns it
      // into the row number UnsignedAt expects. The group's last page has no successor and ends at
      // the group's row count.
      const int first = group_start + static_cast<int>(pages[page][3].i);
      const int end = page + 1 < pages.size()
                          ? group_start + static_cast<int>(pages[page + 1][3].i)
                          : group_start + static_cast<int>(group[3].i);
      // Both start at the opposite end of the range so that the first row replaces them.
      uint64_t min = UINT64_MAX;
      uint64_t max = 0;
      for (int row = first; row < end; ++row) {
        min = std::min(min, UnsignedAt(row));
        max = std::max(max, UnsignedAt(row));
      }
      // If a page held rows 0 to 999, its bounds would have to be 0 and 2^63 + 999; signed order
      // would give 2^63 + 1 and 998 instead.
      EXPECT_EQ(FromLe<uint64_t>(index[2].list[page].binary), min);
      EXPECT_EQ(FromLe<uint64_t>(index[3].list[page].binary), max);
    }
  }
}

TEST(WriterExactTypesTest, FloatsKeepNanOutOfTheirBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<ColumnSpec> specs = {
      Plain("f", PhysicalType::kFloat, Logical(Kind::kNone))};
  TempDir dir;
  // NaN comes first on purpose: bounds seeded with the first value unchecked would stay NaN,
  // because every ordered comparison with NaN is false.
  const std::string path = WriteFile(
      dir, "float.parquet", specs,
      {{F(nan)}, {F(-0.0f)}, {F(1.5f)}, {kNullCell}, {F(0.0f)}, {F(-inf)}});
  const nlohmann::json result = QueryDuckDb(
      "SELECT stats_max_value, stats_null_count, "
      "(SELECT count(*) FROM read_parquet('" + path + "') WHERE f < -1e38), "
      "(SELECT count(*) FROM read_parquet('" + path + "') WHERE f = 0), "
      "(SELECT count(*) FROM read_parquet('" + path + "') WHERE isnan(f)) "
      "FROM parquet_metadata('" + path + "')");
  ASSERT_FALSE(result.is_null());
  // In order: the maximum is 1.5, one row is NULL, only -inf lies below -1e38, both -0.0 and 0.0
  // equal 0, and one row is NaN.
  EXPECT_EQ(result["rows"][0], nlohmann::json::parse(R"(["1.5", "1", "1", "2", "1"])"));
  // DuckDB shows no infinite bound, so the minimum is read from the footer.
  const testing::ThriftValue stats =
      DecodeFooter(testing::ReadFileBytes(path))[4].list[0][1].list[0][3][12];
  // Fields 5 and 6 of Statistics are max_value and min_value; field 2 is the deprecated min, which
  // a FLOAT column without a logical type still carries.
  EXPECT_EQ(stats[6].binary, Le(-inf));
  EXPECT_EQ(stats[2].binary, Le(-inf));
  EXPECT_EQ(stats[5].binary, Le(1.5f));

  // A chunk whose only page holds nothing but NaN has no bounds, and no
  // column index, which could not leave them out.
  const std::string only_nan =
      WriteFile(dir, "nan.parquet", specs, {{F(nan)}, {F(nan)}});
  const nlohmann::json nan_stats = QueryDuckDb(
      "SELECT stats_min_value, stats_max_value, "
      "(SELECT count(*) FROM read_parquet('" + only_nan + "') WHERE isnan(f)) "
      "FROM parquet_metadata('" + only_nan + "')");
  ASSERT_FALSE(nan_stats.is_null());
  // The count of 2 shows that a chunk without bounds is still scanned and its NaN rows are found.
  EXPECT_EQ(nan_stats["rows"][0], nlohmann::json::parse(R"([null, null, "2"])"));
  const testing::ThriftValue footer = DecodeFooter(testing::ReadFileBytes(only_nan));
  // Field 6 of the ColumnChunk is the column index offset, so its absence means that no index was
  // written for this chunk.
  EXPECT_FALSE(footer[4].list[0][1].list[0].Has(6));
}

// FLOAT and fixed-length columns take PLAIN values only.
TEST(WriterExactTypesTest, FloatColumnsOfTextAreRefused) {
  ColumnSpec text_float = Plain("t", PhysicalType::kFloat, Logical(Kind::kNone));
  text_float.input = ValueInput::kText;
  // No rows are passed, so the refusal has to come from building the schema or creating the
  // writer, before any value is seen.
  const Result<std::string> refused = TryWrite({text_float}, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(),
            "column \"t\" has a physical type this writer cannot encode");
}

// The footer names each leaf's order only when a logical type asks for it;
// unsigned leaves leave out the deprecated signed min and max, in pages too.
TEST(WriterExactTypesTest, ColumnOrdersAndLegacyBoundsFollowTheLogicalTypes) {
  const std::vector<ColumnSpec> untyped = {
      Plain("d", PhysicalType::kDouble, Logical(Kind::kNone)),
      Plain("b", PhysicalType::kByteArray, Logical(Kind::kNone))};
  const Result<std::string> plain_only = TryWrite(untyped, {{D(1.0), B("x")}});
  ASSERT_TRUE(plain_only.ok()) << plain_only.status().message();
  // Field 7 of the footer is column_orders. Neither leaf has a logical type here, so the list is
  // absent altogether.
  EXPECT_FALSE(DecodeFooter(plain_only.value()).Has(7));

  std::vector<ColumnSpec> typed = untyped;
  // One leaf with a logical type is enough to bring in the list, which then has an entry for each
  // of the three leaves, the two untyped ones included.
  typed.push_back(Plain("u", PhysicalType::kInt32, Integer(8, false)));
  const Result<std::string> bytes = TryWrite(typed, {{D(1.0), B("x"), I(200)}});
  ASSERT_TRUE(bytes.ok()) << bytes.status().message();
  const testing::ThriftValue footer = DecodeFooter(bytes.value());
  ASSERT_TRUE(footer.Has(7));
  ASSERT_EQ(footer[7].list.size(), 3u);
  for (const testing::ThriftValue& order : footer[7].list) {
    EXPECT_TRUE(order.Has(1));  // TYPE_ORDER
    // ColumnOrder is a Thrift union, so exactly one member may be set.
    EXPECT_EQ(order.fields.size(), 1u);
  }
  const auto& chunks = footer[4].list[0][1].list;
  for (size_t leaf = 0; leaf < chunks.size(); ++leaf) {
    SCOPED_TRACE(leaf);
    // Leaf 2 is "u", the unsigned column; "d" and "b" keep the deprecated fields 1 and 2 under the
    // default settings TryWrite uses.
    const bool legacy = leaf != 2;
    // Field 9 of the chunk's metadata is the offset of its first data page, where the page header
    // starts. In that header, [5][5] is the data page header's statistics, checked beside the
    // chunk's own in field 12.
    size_t offset = static_cast<size_t>(chunks[leaf][3][9].i);
    const testing::ThriftValue page = testing::DecodeStruct(bytes.value(), &offset);
    for (const testing::ThriftValue* stats : {&page[5][5], &chunks[leaf][3][12]}) {
      EXPECT_TRUE(stats->Has(5) && stats->Has(6));
      EXPECT_EQ(stats->Has(1), legacy);
      EXPECT_EQ(stats->Has(2), legacy);
    }
  }
}

}  // namespace
}  // namespace rowhaul::parquet
