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
#include "tests/support/checksum.h"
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
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class PartitionCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::RegisterFakeDriver("partition_copy");
    db_ = std::move(sql::Database::Open("partition_copy", "")).value();
  }

  // Copies `result` into `folder`, partitioned by `names`.
  Status Copy(FakeResult result, const std::string& folder, std::vector<std::string> names,
              PartitionSettings settings = {}, CopyStep* step = nullptr) {
    server_->query_outcomes.push_back(std::move(result));
    CopyOptions options;
    options.statement_number = 1;
    options.make_sink = [&](const std::string& path, parquet::FileSchema,
                            const std::vector<parquet::ColumnSpec>& columns)
        -> Result<std::unique_ptr<RowSink>> {
      Result<std::vector<size_t>> found = FindPartitionColumns(names, columns);
      if (!found.ok()) return found.status();
      settings.columns = *found;
      return std::unique_ptr<RowSink>(std::make_unique<PartitionSink>(path, columns, settings));
    };
    CopyStep ignored;
    return CopyQueryToFile(*db_, "q", folder, step != nullptr ? step : &ignored, options);
  }

  // Per partition value as DuckDB reads it: "value count sum".
  nlohmann::json ReadBack(const std::string& folder) {
    const nlohmann::json read = testing::QueryDuckDb(
        "SELECT k::VARCHAR, count(*)::VARCHAR, sum(v)::VARCHAR FROM read_parquet('" + folder +
        "/**/*.parquet', hive_partitioning=true) GROUP BY k ORDER BY k::VARCHAR NULLS FIRST");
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
       {IntValue(-5), NullValue(), IntValue(0), IntValue(-9223372036854775807), IntValue(-5)},
       nlohmann::json::parse(R"([[null,"1","2"],["-5","2","6"],["-9223372036854775807","1","4"],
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
      result.rows.push_back({c.values[i], IntValue(static_cast<int64_t>(i + 1))});
    }
    const std::string folder = dir_.File("set" + std::to_string(++number));
    const Status status = Copy(std::move(result), folder, {"k"});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(ReadBack(folder), c.want);
    const nlohmann::json kept = testing::QueryDuckDb(
        "SELECT count(*)::VARCHAR FROM parquet_schema('" + folder +
        "/**/*.parquet') WHERE name = 'k'");
    EXPECT_EQ(kept["rows"][0][0], "0") << "the partition column stays out of the files";
  }
}

}  // namespace
}  // namespace rowhaul::app
