// A copy into a partitioned dataset: DuckDB reads the folder with
// hive_partitioning and finds every row under the value it came with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/copy/query_copy.h"
#include "app/output/partition_path.h"
#include "app/output/partition_sink.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::FakeResult;
using testing::IntValue;
using testing::NullValue;
using testing::TextValue;

// The files under `folder`, relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  // The directory iterator would throw for a folder that does not exist; a copy that wrote nothing
  // gives an empty list instead.
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  // Directories are walked in no fixed order, and the tests compare the list with an exact one.
  std::sort(files.begin(), files.end());
  return files;
}

// Takes rows through the whole path: Copy queues a result on the fake server, the copy reads it
// through a database handle and hands the rows to a PartitionSink, and ReadBack asks DuckDB what
// the written folder holds. Every test gets its own server, handle and temporary folder.
class PartitionCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver has to be registered before Open, which finds it by the same name. The server
    // object is kept because each test queues its results there.
    server_ = testing::RegisterFakeDriver("partition_copy");
    db_ = std::move(sql::Database::Open("partition_copy", "")).value();
  }

  // Copies `result` into `folder`, partitioned by `names`.
  Status Copy(FakeResult result, const std::string& folder,
              std::vector<std::string> names, PartitionSettings settings = {},
              CopyStep* step = nullptr) {
    // The rows come from this queued outcome, so the query text "q" passed below has no meaning of
    // its own.
    server_->query_outcomes.push_back(std::move(result));
    CopyOptions options;
    options.statement_number = 1;
    // The sink is made in a callback because the column names have to be looked up among the
    // result's columns, which are handed in here. FindPartitionColumns turns the names into
    // indexes, and an unknown or repeated name ends the copy with its error before any sink
    // exists.
    options.make_sink = [&](const std::string& path, parquet::FileSchema,
                            const std::vector<parquet::ColumnSpec>& columns)
        -> Result<std::unique_ptr<RowSink>> {
      Result<std::vector<size_t>> found = FindPartitionColumns(names, columns);
      if (!found.ok()) return found.status();
      // Settings is Copy's own copy of the argument, so filling in the columns here does not reach
      // the caller.
      settings.columns = *found;
      settings.statement_number = 1;
      return std::unique_ptr<RowSink>(
          std::make_unique<PartitionSink>(path, columns, settings));
    };
    CopyStep ignored;
    return CopyQueryToFile(*db_, "q", folder, step != nullptr ? step : &ignored, options);
  }

  // Per partition value as DuckDB reads it: "value count sum".
  nlohmann::json ReadBack(const std::string& folder) {
    // The files normally have no column k; hive_partitioning makes DuckDB take it from the folder
    // names, which is what is being tested. Everything is cast to text so that large numbers and
    // timestamps compare exactly.
    const nlohmann::json read = testing::QueryDuckDb(
        "SELECT k::VARCHAR, count(*)::VARCHAR, sum(v)::VARCHAR FROM read_parquet('" +
        folder +
        "/**/*.parquet', hive_partitioning=true) GROUP BY k ORDER BY k::VARCHAR NULLS "
        "FIRST");
    // A null answer has no "rows" to look up, so it is passed on as it is.
    return read.is_null() ? read : read["rows"];
  }

  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<sql::Database> db_;
  testing::TempDir dir_;
};

TEST_F(PartitionCopyTest, ValuesRoundTripThroughDuckDbsPathParsing) {
  struct Case {
    const char* name;
    const char* type;
    std::vector<sql::Value> values;
    // Sorted by k as text with NULL first, which puts -5 before -9223372036854775807.
    nlohmann::json want;  // [value as DuckDB reads it, count, sum] by value
  };
  const Case cases[] = {
      {"text with every escaped character",
       "VARCHAR",
       {TextValue("a/b"), TextValue("x=y"), TextValue("100%"), TextValue("tab\there"),
        TextValue("q\"#'*:?\\[]^{}\x7f"), TextValue("héllo wörld"), TextValue("a/b")},
       nlohmann::json::parse(R"([["100%","1","3"],["a/b","2","8"],["héllo wörld","1","6"],
                                 ["q\"#'*:?\\[]^{}\u007f","1","5"],["tab\there","1","4"],
                                 ["x=y","1","2"]])")},
      {"NULL and negative numbers",
       "BIGINT",
       {IntValue(-5), NullValue(), IntValue(0), IntValue(-9223372036854775807),
        IntValue(-5)},
       nlohmann::json::parse(
           R"([[null,"1","2"],["-5","2","6"],["-9223372036854775807","1","4"],
                                 ["0","1","3"]])")},
      {"dates",
       "DATE",
       {TextValue("2024-03-05"), TextValue("1969-12-31"), TextValue("2024-03-05")},
       nlohmann::json::parse(R"([["1969-12-31","1","2"],["2024-03-05","2","4"]])")},
      {"timestamps",
       "DATETIME",
       {TextValue("2024-03-05 10:11:12"), TextValue("2024-03-05 10:11:12.5")},
       nlohmann::json::parse(R"([["2024-03-05 10:11:12","1","1"],
                                 ["2024-03-05 10:11:12.5","1","2"]])")},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResult result;
    result.columns = {{"k", c.type, true}, {"v", "BIGINT", false}};
    for (size_t i = 0; i < c.values.size(); ++i) {
      // v is the row's position from 1, so a sum shows which rows ended up under a value. "a/b" is
      // at positions 1 and 7 and must give count 2 and sum 8.
      result.rows.push_back({c.values[i], IntValue(static_cast<int64_t>(i + 1))});
    }
    // A folder for each case, since ReadBack's pattern takes in every Parquet file below the
    // folder.
    const std::string folder = dir_.File("set" + std::to_string(++number));
    const Status status = Copy(std::move(result), folder, {"k"});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(ReadBack(folder), c.want);
    // ReadBack cannot show whether k is also stored in the files, since DuckDB would return a k
    // either way. The files' own schema can.
    const nlohmann::json kept =
        testing::QueryDuckDb("SELECT count(*)::VARCHAR FROM parquet_schema('" + folder +
                             "/**/*.parquet') WHERE name = 'k'");
    EXPECT_EQ(kept["rows"][0][0], "0") << "the partition column stays out of the files";
  }
}

// 40 values, their rows interleaved: a small open-file limit finishes a
// file at every change of value, and the rows stay the same.
TEST_F(PartitionCopyTest, FewOpenFilesGiveMoreFilesButTheSameRows) {
  struct Case {
    size_t max_open_files;
    size_t want_files;
  };
  // The values come round in a cycle of 40. With 40 or more open files each value keeps its one
  // file. With 3, a value's file has been closed by the time the value returns 40 rows later, so
  // each of the 400 rows gets a file of its own, just as with 1.
  const Case cases[] = {{64, 40}, {40, 40}, {3, 400}, {1, 400}};
  std::vector<nlohmann::json> reads;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_open_files);
    FakeResult result;
    result.columns = {{"k", "BIGINT", false}, {"v", "BIGINT", false}};
    for (int i = 0; i < 400; ++i)
      result.rows.push_back({IntValue(i % 40 - 20), IntValue(i)});
    const std::string folder = dir_.File("open" + std::to_string(c.max_open_files));
    PartitionSettings settings;
    settings.max_open_files = c.max_open_files;
    const Status status = Copy(std::move(result), folder, {"k"}, settings);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(FilesUnder(folder).size(), c.want_files);
    reads.push_back(ReadBack(folder));
    EXPECT_EQ(reads.back().size(), 40u);
    // The first case is compared with itself; the later ones are compared with that run, in which
    // no file had to be closed early.
    EXPECT_EQ(reads.back(), reads.front());
  }
  // "-1" sorts first as text. It belongs to i = 19, 59, ... 379, which is 10 rows with the sum 10
  // * 19 + 40 * 45 = 1990.
  EXPECT_EQ(reads.front()[0], nlohmann::json::parse(R"(["-1","10","1990"])"));
}

TEST_F(PartitionCopyTest, MaxPartitionsStopsBeforeTheNextFolder) {
  FakeResult result;
  result.columns = {{"k", "BIGINT", false}, {"v", "BIGINT", false}};
  // The values are 0, 1, 2, 3, 4, 0. The first four fill the limit, and the fifth row would need a
  // new folder and stops the copy.
  for (int i = 0; i < 6; ++i) result.rows.push_back({IntValue(i % 5), IntValue(i)});
  const std::string folder = dir_.File("capped");
  PartitionSettings settings;
  settings.max_partitions = 4;
  // Starts at a different step, so the kWriteRows expected below must have been set by the copy.
  CopyStep step = CopyStep::kQuery;
  const Status status = Copy(std::move(result), folder, {"k"}, settings, &step);
  EXPECT_EQ(status.message(),
            "partitioned copy: more than 4 partitions (--max-partitions); "
            "stopped before creating " +
                folder + "/k=4");
  EXPECT_EQ(step, CopyStep::kWriteRows);
  struct stat info;
  // stat must fail: the limit is checked before the folder is made, not after.
  EXPECT_NE(stat((folder + "/k=4").c_str(), &info), 0);
}

TEST_F(PartitionCopyTest, TwoColumnsNestAndTheSameRunGivesTheSameFiles) {
  // Copy consumes its result, so each run needs a new one with the same rows. The partition
  // columns a and b lie on both sides of v, so the sink cannot count on them being next to each
  // other or at the front.
  auto make = [] {
    FakeResult result;
    result.columns = {
        {"a", "VARCHAR", false}, {"v", "BIGINT", false}, {"b", "INT", true}};
    // i % 2 and i % 3 together give six pairs with five rows each. For "x" and NULL these are 3,
    // 9, 15, 21 and 27, whose sum is the 75 expected at the end.
    for (int i = 0; i < 30; ++i) {
      result.rows.push_back({TextValue(i % 2 ? "x" : "y/z"), IntValue(i),
                             i % 3 ? IntValue(i % 3) : NullValue()});
    }
    return result;
  };
  const std::string folder = dir_.File("nested");
  ASSERT_TRUE(Copy(make(), folder, {"a", "b"}).ok());
  const std::vector<std::string> files = FilesUnder(folder);
  // Folders nest in the order the names were given, a outside b. The "/" in "y/z" is written as
  // %2F, or it would open another folder level, and NULL gets a reserved folder name.
  EXPECT_EQ(files,
            (std::vector<std::string>{
                "a=x/b=1/part-00001-00000-00000.parquet",
                "a=x/b=2/part-00001-00000-00000.parquet",
                "a=x/b=__HIVE_DEFAULT_PARTITION__/part-00001-00000-00000.parquet",
                "a=y%2Fz/b=1/part-00001-00000-00000.parquet",
                "a=y%2Fz/b=2/part-00001-00000-00000.parquet",
                "a=y%2Fz/b=__HIVE_DEFAULT_PARTITION__/part-00001-00000-00000.parquet"}));
  // The bytes have to be read now, because the second run writes to the same folder and the same
  // names.
  std::vector<std::string> first;
  for (const std::string& file : files)
    first.push_back(testing::ReadFile(folder + "/" + file));
  ASSERT_TRUE(Copy(make(), folder, {"a", "b"}).ok());
  std::vector<std::string> second;
  for (const std::string& file : files)
    second.push_back(testing::ReadFile(folder + "/" + file));
  EXPECT_EQ(FilesUnder(folder), files);
  // Equal bytes mean that nothing which changes from run to run, such as a time or a random name,
  // gets into the files.
  EXPECT_EQ(first, second);
  // Read after the second run: five rows per pair, not ten, so that run replaced the first one's
  // files and did not add to them.
  const nlohmann::json sums = testing::QueryDuckDb(
      "SELECT a, b::VARCHAR, count(*)::VARCHAR, sum(v)::VARCHAR FROM read_parquet('" +
      folder +
      "/**/*.parquet', hive_partitioning=true) GROUP BY a, b ORDER BY a, b NULLS FIRST");
  EXPECT_EQ(sums["rows"],
            nlohmann::json::parse(R"([["x",null,"5","75"],["x","1","5","65"],
      ["x","2","5","85"],["y/z",null,"5","60"],["y/z","1","5","80"],["y/z","2","5","70"]])"));
}

TEST_F(PartitionCopyTest, KeptPartitionColumnsAndRefusedColumns) {
  struct Case {
    const char* name;
    std::vector<std::string> partition_by;
    bool keep;
    std::string want_error;
    // Looked at just for copies that succeed; a refused one has no file to read.
    std::vector<std::string> want_columns;  // in the files
  };
  const Case cases[] = {
      {"kept", {"k"}, true, "", {"k", "v"}},
      {"left out", {"k"}, false, "", {"v"}},
      {"unknown column",
       {"nope"},
       false,
       "--partition-by: the result has no column \"nope\" (its columns: k, v)",
       {}},
      {"named twice",
       {"k", "k"},
       false,
       "--partition-by: column \"k\" is named twice",
       {}},
      {"every column",
       {"k", "v"},
       false,
       "partitioned copy: every column is a partition column; the files would have none "
       "(--keep-partition-columns keeps them)",
       {}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResult result;
    result.columns = {{"k", "BIGINT", false}, {"v", "BIGINT", false}};
    result.rows = {{IntValue(1), IntValue(2)}};
    const std::string folder = dir_.File("keep" + std::to_string(++number));
    PartitionSettings settings;
    settings.keep_columns = c.keep;
    const Status status = Copy(std::move(result), folder, c.partition_by, settings);
    // One comparison serves both outcomes: a refused case must give its exact text, a successful
    // one no message.
    EXPECT_EQ(status.message(), c.want_error);
    if (!status.ok()) continue;
    // The filter on num_children leaves out the schema's root, which has children, and keeps the
    // actual columns. The single row has k = 1, so the file is in the folder k=1 whether or not k
    // is stored as well.
    const nlohmann::json read = testing::QueryDuckDb(
        "SELECT name FROM parquet_schema('" + folder +
        "/k=1/part-00001-00000-00000.parquet') WHERE num_children IS NULL");
    std::vector<std::string> columns;
    for (const auto& row : read["rows"]) columns.push_back(row[0]);
    EXPECT_EQ(columns, c.want_columns);
  }
}

// Exactly typed values become the texts readers turn back into the same
// value; NULL, text and plain numbers pass as they are.
TEST(PartitionValueTextTest, TypedValuesAsReadersParseThem) {
  using Kind = parquet::ColumnLogicalType::Kind;
  // Builds a column whose values carry a logical type. Cases for plain text and doubles use a
  // default ColumnSpec instead and expect the value unchanged.
  auto spec = [](Kind kind, int scale = 0, bool is_signed = true) {
    parquet::ColumnSpec column;
    column.input = parquet::ValueInput::kPlain;
    column.logical_type = {.kind = kind, .scale = scale, .is_signed = is_signed};
    return column;
  };
  const std::string minus_one(16, '\xff');  // -1 in 16 bytes
  // The length is given because the literal is full of NULs, at the first of which a plain char
  // pointer would end. Read with the highest byte first, the 1 has eight bytes below it, which
  // makes 2^64.
  const std::string big(
      "\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 16);
  struct Case {
    const char* name;
    parquet::Field field;
    parquet::ColumnSpec spec;
    std::string want;
    // Kept apart from the text, since the text alone does not tell a NULL from a value without
    // characters.
    bool want_null;
  };
  // Dates count days and timestamps microseconds from 1970, and values below zero must round down:
  // -1 microsecond is the last one of 1969-12-31, not a time in 1970. Day -25508 is 59 days after
  // 1900-01-01 and must be March 1, because 1900 had no February 29. Decimals are unscaled
  // integers, so -1250 with scale 2 is -12.50 and 5 with scale 3 needs zeros in front. The
  // unsigned case reads the bits of -1 as 2^64 - 1.
  const Case cases[] = {
      {"date", parquet::Field::Int64(19787), spec(Kind::kDate), "2024-03-05", false},
      {"date before 1970", parquet::Field::Int64(-1), spec(Kind::kDate), "1969-12-31",
       false},
      {"leap day", parquet::Field::Int64(-25508), spec(Kind::kDate), "1900-03-01", false},
      {"first date", parquet::Field::Int64(-719162), spec(Kind::kDate), "0001-01-01",
       false},
      {"timestamp", parquet::Field::Int64(1709633472500000), spec(Kind::kTimestamp),
       "2024-03-05 10:11:12.5", false},
      {"timestamp before 1970", parquet::Field::Int64(-1), spec(Kind::kTimestamp),
       "1969-12-31 23:59:59.999999", false},
      {"whole second", parquet::Field::Int64(0), spec(Kind::kTimestamp),
       "1970-01-01 00:00:00", false},
      {"decimal", parquet::Field::Int64(-1250), spec(Kind::kDecimal, 2), "-12.50", false},
      {"decimal below one", parquet::Field::Int64(5), spec(Kind::kDecimal, 3), "0.005",
       false},
      {"decimal without scale", parquet::Field::Int64(-7), spec(Kind::kDecimal, 0), "-7",
       false},
      {"wide negative decimal", parquet::Field::Bytes(minus_one), spec(Kind::kDecimal, 2),
       "-0.01", false},
      {"wide decimal", parquet::Field::Bytes(big), spec(Kind::kDecimal, 0),
       "18446744073709551616", false},
      {"unsigned", parquet::Field::Int64(-1), spec(Kind::kInteger, 0, false),
       "18446744073709551615", false},
      {"signed", parquet::Field::Int64(-1), spec(Kind::kInteger), "-1", false},
      {"null", parquet::Field::Null(), spec(Kind::kDate), "", true},
      {"text", parquet::Field::Bytes("2024-03-05"), parquet::ColumnSpec{}, "2024-03-05",
       false},
      {"double", parquet::Field::Double(0.1), parquet::ColumnSpec{}, "0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so a true left by an earlier one cannot pass for this one's answer.
    bool is_null = false;
    const Result<std::string> text = TypedValueText(c.field, c.spec, &is_null);
    ASSERT_TRUE(text.ok()) << text.status().message();
    EXPECT_EQ(*text, c.want);
    EXPECT_EQ(is_null, c.want_null);
  }
  bool is_null = false;
  // Wide decimals come as bytes, and 16 of them are enough for 38 digits. With 17 the value is
  // refused, not cut down.
  EXPECT_EQ(TypedValueText(parquet::Field::Bytes(std::string(17, '\x01')),
                           spec(Kind::kDecimal, 2), &is_null)
                .status()
                .message(),
            "a decimal of more than 38 digits");
  // The "=" in the column name is escaped as %3D, so the one left unescaped is the divider between
  // name and value; the space may stay.
  EXPECT_EQ(HiveFolderName("a b=c", parquet::Field::Bytes("")),
            "a b%3Dc=__HIVE_DEFAULT_PARTITION__");
  // The length is given because the text starts with a NUL. Control bytes and 7F are escaped,
  // while 80 passes as it is, which lets UTF-8 text such as "héllo" keep its bytes in a folder
  // name.
  EXPECT_EQ(EscapeHivePathElement(std::string("\x00\x1f\x7f\x80 ~", 6)),
            "%00%1F%7F\x80 ~");
}

}  // namespace
}  // namespace rowhaul::app
