// The writer on data that used to break its memory or its statistics: NaN,
// long texts, dictionary columns of unique values, and long rows that the
// sampled size estimate misses. Files are read back with DuckDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "parquet/encoding/column_dictionary.h"
#include "parquet/file/statistics_truncation.h"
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
using testing::Letters;
using testing::DecodeStruct;
using testing::kNull;
using testing::MakeRow;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;
using testing::ThriftValue;

std::string WriteRows(std::span<const TestColumn> columns,
                      const std::vector<std::vector<std::string>>& rows) {
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  EXPECT_TRUE(writer.ok());
  if (!writer.ok()) return "";
  for (const auto& texts : rows) {
    const std::vector<Field> row = MakeRow(texts);
    const Status status = (*writer)->Write(row);
    EXPECT_TRUE(status.ok()) << status.message();
  }
  EXPECT_TRUE((*writer)->Stop().ok());
  return file.bytes();
}

std::string SaveFile(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.File("limits.parquet");
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The first value of a DuckDB query's first row.
nlohmann::json QueryOne(const std::string& sql) {
  const nlohmann::json result = QueryDuckDb(sql);
  if (result.is_null() || result["rows"].empty()) return nullptr;
  return result["rows"][0][0];
}

// count(*) for each WHERE clause, in one DuckDB run. Each count is a query of
// its own, so each filter is pushed down into the Parquet scan.
std::vector<std::string> CountWhere(const std::string& path,
                                    const std::vector<std::string>& wheres) {
  std::string sql = "SELECT * FROM (";
  for (size_t i = 0; i < wheres.size(); ++i) {
    if (i > 0) sql += " UNION ALL ";
    sql += "SELECT " + std::to_string(i) + " AS i, count(*) AS n FROM read_parquet('" +
           path + "') WHERE " + wheres[i];
  }
  sql += ") ORDER BY i";
  std::vector<std::string> counts;
  const nlohmann::json result = QueryDuckDb(sql);
  if (result.is_null()) return counts;
  for (const nlohmann::json& row : result["rows"]) counts.push_back(row[1]);
  return counts;
}

// The rows make three blocks of two, and so three pages per leaf; each of
// x's pages holds a number.
TEST(WriterLimitsTest, NanStaysOutOfMinAndMax) {
  const TestColumn columns[] = {{"x", PhysicalType::kDouble, true},
                                {"n", PhysicalType::kDouble, true}};
  const std::string bytes = WriteRows(columns, {{"1", "NaN"},
                                                {"NaN", std::string(kNull)},
                                                {"3", "nan"},
                                                {"5", "NaN"},
                                                {"NaN", std::string(kNull)},
                                                {"7", "nan"}});
  CheckFileLayout(bytes);
  const ThriftValue footer = DecodeFooter(bytes);
  const ThriftValue& chunks = footer[4].list[0][1];
  EXPECT_TRUE(chunks.list[0].Has(6));   // x: column index with 1 .. 7
  EXPECT_FALSE(chunks.list[1].Has(6));  // n: no min/max to give it
  const ThriftValue& n_stats = chunks.list[1][3][12];
  EXPECT_FALSE(n_stats.Has(1) || n_stats.Has(2) || n_stats.Has(5) || n_stats.Has(6));
  EXPECT_EQ(n_stats[3].i, 2);

  // DuckDB orders NaN above every number.
  TempDir dir;
  EXPECT_EQ(CountWhere(SaveFile(dir, bytes),
                       {"x < 2", "x > 2", "x = 1", "isnan(x)", "isnan(n)",
                        "n > 0", "n IS NULL"}),
            (std::vector<std::string>{"1", "5", "1", "2", "4", "4", "2"}));
}

// Values with long common prefixes, some cut inside a two-byte character:
// the shortened bounds must never make DuckDB skip a matching row.
TEST(WriterLimitsTest, ShortenedTextBoundsPruneLikeTheData) {
  // Every prefix runs past the limit, by 44 bytes.
  constexpr size_t kPrefix = kStatisticsValueLimit + 44;
  std::string e_acutes;
  for (size_t i = 0; i < kPrefix / 2; ++i) e_acutes += "\xC3\xA9";
  const std::string prefixes[] = {std::string(kPrefix, 'k'), e_acutes, "x" + e_acutes};
  std::vector<std::string> values;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; ++i) {
    values.push_back(prefixes[i % 3] + static_cast<char>('a' + i % 26) +
                     std::to_string(i));
    rows.push_back({values.back(), values.back()});
  }
  const TestColumn columns[] = {{"v", PhysicalType::kByteArray},
                                {"d", PhysicalType::kByteArray, false, true}};
  const std::string bytes = WriteRows(columns, rows);
  CheckFileLayout(bytes);
  const ThriftValue footer = DecodeFooter(bytes);
  const ThriftValue& stats = footer[4].list[0][1].list[0][3][12];
  EXPECT_LE(stats[5].binary.size(), kStatisticsValueLimit + 1);
  EXPECT_LE(stats[6].binary.size(), kStatisticsValueLimit);
  EXPECT_EQ(stats[7].i, 0);  // is_max_value_exact false
  EXPECT_EQ(stats[8].i, 0);  // is_min_value_exact false

  TempDir dir;
  const std::string path = SaveFile(dir, bytes);
  const std::string k300 = "repeat('k', " + std::to_string(kPrefix) + ")";
  const std::string e150 = "repeat('\xC3\xA9', " + std::to_string(kPrefix / 2) + ")";
  const std::string k_limit = "repeat('k', " + std::to_string(kStatisticsValueLimit) + ")";
  const struct {
    std::string literal;  // SQL
    std::string value;    // the same, in C++
  } bounds[] = {
      {k300 + " || 'm'", prefixes[0] + "m"},
      {k300 + " || 'c'", prefixes[0] + "c"},
      {k_limit, std::string(kStatisticsValueLimit, 'k')},
      {e150, e_acutes},
      {"'x' || " + e150 + " || 'y'", "x" + e_acutes + "y"},
      {"'x' || " + e150 + " || 'z'", "x" + e_acutes + "z"},
      {"'" + values[42] + "'", values[42]},
  };
  std::vector<std::string> wheres;
  std::vector<std::string> expected;
  for (const auto& bound : bounds) {
    for (const char* column : {"v", "d"}) {
      for (const char op : {'<', '=', '>'}) {
        wheres.push_back(std::string(column) + " " + op + " " + bound.literal);
        expected.push_back(std::to_string(std::count_if(
            values.begin(), values.end(), [&](const std::string& v) {
              return op == '<' ? v < bound.value : op == '=' ? v == bound.value
                                                             : v > bound.value;
            })));
      }
    }
  }
  EXPECT_EQ(CountWhere(path, wheres), expected);
}

// Unique values fill a dictionary leaf's dictionary; its later pages are
// PLAIN, and the file still holds every value.
TEST(WriterLimitsTest, UniqueValuesStopFillingTheDictionary) {
  constexpr int kRows = 200000;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < kRows; ++i) {
    rows.push_back({std::string("id").append(std::to_string(i))});
  }
  const TestColumn columns[] = {{"u", PhysicalType::kByteArray, false, true}};
  const std::string bytes = WriteRows(columns, rows);
  CheckFileLayout(bytes);
  const ThriftValue footer = DecodeFooter(bytes);
  ASSERT_EQ(footer[4].list.size(), 1u);
  size_t offset = static_cast<size_t>(footer[4].list[0][1].list[0][3][11].i);
  const ThriftValue dictionary_header = DecodeStruct(bytes, &offset);
  EXPECT_GT(dictionary_header[7][1].i, 0);
  EXPECT_LT(dictionary_header[7][1].i, kRows);
  EXPECT_LE(static_cast<uint64_t>(dictionary_header[2].i), kDictionaryPageLimit);

  TempDir dir;
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(DISTINCT u), min(u), max(u), sum(CAST(substr(u, 3) AS BIGINT))"
      " FROM read_parquet('" + SaveFile(dir, bytes) + "')");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0], nlohmann::json::parse(
                                   R"(["200000", "id0", "id99999", "19999900000"])"));
}

// Many dictionary leaves of distinct values: their dictionaries together
// close the row group long before its pages would.
TEST(WriterLimitsTest, ManyDictionariesCloseTheRowGroup) {
  constexpr int kColumns = 16;
  constexpr int kRows = 120000;
  std::vector<TestColumn> columns;
  for (int c = 0; c < kColumns; ++c) {
    columns.push_back({std::string("c").append(std::to_string(c)),
                       PhysicalType::kByteArray, false, true});
  }
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < kRows; ++i) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < kColumns; ++c) row.push_back(std::to_string(i * kColumns + c));
  }
  const std::string bytes = WriteRows(columns, rows);
  CheckFileLayout(bytes);
  EXPECT_GE(DecodeFooter(bytes)[4].list.size(), 2u);

  TempDir dir;
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(*), count(DISTINCT c0), sum(CAST(c15 AS BIGINT))"
      " FROM read_parquet('" + SaveFile(dir, bytes) + "')");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0],
            nlohmann::json::parse(R"(["120000", "120000", "115200840000"])"));
}

// Long incompressible texts: statistics and indexes hold short bounds, so the
// file stays near its data and the footer small.
TEST(WriterLimitsTest, LongTextsKeepTheFileNearItsData) {
  constexpr int kRows = 30;
  constexpr size_t kLength = 1 << 20;
  const TestColumn columns[] = {{"id", PhysicalType::kInt64},
                                {"doc", PhysicalType::kByteArray, true}};
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  ASSERT_TRUE(writer.ok());
  const std::string pool = Letters(kLength + kRows, 11);
  for (int i = 0; i < kRows; ++i) {
    const std::string id = std::to_string(i);
    const Field row[] = {Field::Bytes(id),
                         Field::Bytes(std::string_view(pool).substr(i, kLength))};
    ASSERT_TRUE((*writer)->Write(row).ok());
  }
  ASSERT_TRUE((*writer)->Stop().ok());
  const std::string& bytes = file.bytes();
  EXPECT_LT(bytes.size(), kRows * kLength * 11 / 10);
  const uint32_t footer_length = LoadLittleEndian<uint32_t>(bytes.data() + bytes.size() - 8);
  EXPECT_LT(footer_length, 8192u);
  CheckFileLayout(bytes);

  TempDir dir;
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(*), sum(length(doc)), max(substr(doc, 1000000, 20)) FILTER (WHERE id = 3)"
      " FROM read_parquet('" + SaveFile(dir, bytes) + "')");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["rows"][0],
            nlohmann::json::array({"30", std::to_string(kRows * kLength),
                                   pool.substr(3 + 999999, 20)}));
}

// One short row makes the sampled estimate tiny; the long rows after it are
// flushed by the bytes they really take, so the row groups stay near 128 MiB
// instead of taking every row at stop.
TEST(WriterLimitsTest, LongRowsAfterAShortOneAreFlushedByTheirBytes) {
  constexpr int kLongRows = 1400;
  constexpr size_t kLength = 100000;
  const TestColumn columns[] = {{"v", PhysicalType::kByteArray}};
  MemoryOutputFile file;
  auto writer = Writer::Create(MakeSchema(columns), &file);
  ASSERT_TRUE(writer.ok());
  const std::string pool = Letters(kLength + kLongRows, 7);
  std::vector<Field> row(1);
  row[0] = Field::Bytes("a");
  ASSERT_TRUE((*writer)->Write(row).ok());
  for (int i = 0; i < kLongRows; ++i) {
    row[0] = Field::Bytes(std::string_view(pool).substr(i, kLength));
    ASSERT_TRUE((*writer)->Write(row).ok());
  }
  ASSERT_TRUE((*writer)->Stop().ok());
  const ThriftValue footer = DecodeFooter(file.bytes());
  ASSERT_EQ(footer[4].list.size(), 2u);
  EXPECT_LT(footer[4].list[0][3].i, kLongRows);
  CheckFileLayout(file.bytes());

  TempDir dir;
  EXPECT_EQ(QueryOne("SELECT sum(length(v)) FROM read_parquet('" +
                     SaveFile(dir, file.bytes()) + "')"),
            std::to_string(1 + kLongRows * kLength));
}

}  // namespace
}  // namespace rowhaul::parquet
