#include "app/copy/query_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/cli/fatal_stop.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::BytesValue;
using testing::ReadFile;
using testing::FakeResult;
using testing::IntValue;
using testing::NullValue;
using testing::TextValue;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class QueryCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::RegisterFakeDriver("query_copy");
    db_ = std::move(sql::Database::Open("query_copy", "")).value();
  }

  // Runs one copy; expects it to fail at `step` with `message`.
  void ExpectFailure(const std::string& path, CopyStep step, const std::string& message) {
    CopyStep failed_step = CopyStep::kQuery;
    const Status status = CopyQueryToFile(*db_, "q", path, &failed_step);
    EXPECT_EQ(status.message(), message);
    EXPECT_EQ(CopyStepName(failed_step), std::string(CopyStepName(step)));
    EXPECT_EQ(server_->connections_live, server_->connections_made > 0 ? 1 : 0)
        << "the result must be closed and its connection pooled";
  }

  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<sql::Database> db_;
  testing::TempDir dir_;
};

TEST_F(QueryCopyTest, RowsReachTheFileWithNullsAndRepairedText) {
  sql::Value score;
  score.kind = sql::Value::Kind::kFloat64;
  score.float64_value = 1.5e-7;
  FakeResult result;
  result.columns = {{"id", "BIGINT", false},
                    {"name", "VARCHAR", true},
                    {"score", "DOUBLE", true},
                    {"n", "INT", true},
                    {"tag", "ENUM", true}};
  result.rows = {
      {IntValue(1), TextValue(""), score, IntValue(-7), BytesValue("a\xff" "b")},
      {IntValue(2), NullValue(), NullValue(), NullValue(), NullValue()},
      {IntValue(3), TextValue("héllo 😀"), score, IntValue(2147483647),
       BytesValue("\xe2\x82")},
  };
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("out.parquet");
  CopyStep step;
  const Status status = CopyQueryToFile(*db_, "SELECT everything", path, &step);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(server_->log, std::vector<std::string>{"1: SELECT everything"});
  EXPECT_EQ(server_->connections_live, 1);  // back in the pool

  const nlohmann::json file = testing::ReadWithDuckDb(path);
  ASSERT_FALSE(file.is_null());
  const nlohmann::json want_rows = nlohmann::json::parse(R"([
      ["1", "", 1.5e-7, -7, "a\ufffdb"],
      ["2", null, null, null, null],
      ["3", "héllo 😀", 1.5e-7, 2147483647, "\ufffd\ufffd"]])");
  EXPECT_EQ(file["rows"], want_rows);
  std::vector<std::string> types;
  for (const auto& column : file["columns"]) types.push_back(column["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"BIGINT", "VARCHAR", "DOUBLE", "INTEGER",
                                             "VARCHAR"}));
  EXPECT_EQ(file["schema"][0]["name"], path);
}

TEST_F(QueryCopyTest, EmptyResultGivesAFileWithTheSchemaOnly) {
  FakeResult result;
  result.columns = {{"a", "INT", false}};
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("empty.parquet");
  CopyStep step;
  ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
  const nlohmann::json file = testing::ReadWithDuckDb(path);
  ASSERT_FALSE(file.is_null());
  EXPECT_TRUE(file["rows"].empty());
  EXPECT_EQ(file["columns"][0]["name"], "a");
}

TEST_F(QueryCopyTest, InvalidUtf8InThePathIsRepairedInTheRootNameOnly) {
  FakeResult result;
  result.columns = {{"a", "INT", false}};
  result.rows = {{IntValue(5)}};
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("r\xff\xe2\x82.parquet");
  CopyStep step;
  ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
  // The reader gets the file under a plain name; the file keeps the real one.
  const std::string readable = dir_.File("readable.parquet");
  ASSERT_EQ(::rename(path.c_str(), readable.c_str()), 0) << "no file at the real path";
  const nlohmann::json file = testing::ReadWithDuckDb(readable);
  ASSERT_FALSE(file.is_null());
  EXPECT_EQ(file["schema"][0]["name"], dir_.File("r\ufffd\ufffd\ufffd.parquet"));
  EXPECT_EQ(file["rows"], nlohmann::json::parse("[[5]]"));
}

TEST_F(QueryCopyTest, FailuresBeforeTheFileLeaveItUntouched) {
  const std::string path = dir_.File("keep.parquet");
  WriteFile(path, "earlier content");

  FakeResult refused;
  refused.error = Status::Error("Error 1064 (42000): You have an error in your SQL syntax");
  server_->query_outcomes.push_back(std::move(refused));
  ExpectFailure(path, CopyStep::kQuery,
                "Error 1064 (42000): You have an error in your SQL syntax");
  EXPECT_EQ(ReadFile(path), "earlier content");

  FakeResult duplicate;
  duplicate.columns = {{"id", "INT", false}, {"id", "INT", false}};
  duplicate.rows = {{IntValue(1), IntValue(2)}};
  server_->query_outcomes.push_back(std::move(duplicate));
  CopyStep step;
  const Status status = CopyQueryToFile(*db_, "q", path, &step);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(step, CopyStep::kSchema);
  EXPECT_EQ(ReadFile(path), "earlier content");
}

TEST_F(QueryCopyTest, MissingDirectory) {
  server_->query_outcomes.push_back(FakeResult{});
  const std::string path = dir_.File("no/such/dir.parquet");
  ExpectFailure(path, CopyStep::kCreateFile,
                "open " + path + ": No such file or directory");
  struct stat info;
  EXPECT_NE(stat(dir_.File("no").c_str(), &info), 0);
}

TEST_F(QueryCopyTest, FailuresWhileRowsStreamLeaveAFileWithoutFooter) {
  sql::Value structured;
  structured.kind = sql::Value::Kind::kUnsupported;
  structured.type_name = "geometry";
  struct Case {
    const char* name;
    sql::Value second_value;
    Status end_error;
    std::string want;
  };
  const Case cases[] = {
      {"lost connection", IntValue(2), Status::BadConnection("invalid connection"),
       "invalid connection"},
      {"server error in mid-result", IntValue(2),
       Status::Error("Error 1317 (70100): Query execution was interrupted"),
       "Error 1317 (70100): Query execution was interrupted"},
      {"unsupported value", structured, Status::Ok(),
       "sql: Scan error on column index 0, name \"v\": unsupported Scan, storing "
       "driver.Value type geometry into type sql::RawBytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResult result;
    result.columns = {{"v", "BIGINT", false}};
    result.rows = {{IntValue(1)}, {c.second_value}};
    result.end_error = c.end_error;
    server_->query_outcomes.push_back(std::move(result));
    const std::string path = dir_.File("broken.parquet");
    CopyStep step;
    EXPECT_EQ(CopyQueryToFile(*db_, "q", path, &step).message(), c.want);
    EXPECT_EQ(step, CopyStep::kWriteRows);
    EXPECT_EQ(ReadFile(path).substr(0, 4), "PAR1");
    EXPECT_NE(testing::DuckDbReadError(path), "");
    EXPECT_LE(server_->connections_live, 1);
  }
}

TEST_F(QueryCopyTest, FatalStopTraceNamesTheCopyAndStep) {
  StopPoint where;
  where.step = CopyStepName(CopyStep::kCreateFile);
  where.copy_number = 3;
  where.target_path = "/x/y.parquet";
  EXPECT_EQ(FatalStopText(Status::Error("open /x/y.parquet: No such file or directory"),
                          where),
            "panic: open /x/y.parquet: No such file or directory\n\n"
            "rowhaul stopped in copy statement 3\n"
            "\tstep: create file\n"
            "\ttarget: \"/x/y.parquet\"\n");
}

TEST_F(QueryCopyTest, ManyRowsInSeveralPages) {
  FakeResult result;
  result.columns = {{"id", "BIGINT", false}, {"label", "ENUM", true}};
  constexpr int kRows = 50000;
  for (int i = 0; i < kRows; ++i) {
    result.rows.push_back({IntValue(i), i % 10 == 0 ? NullValue()
                                                    : TextValue(i % 2 ? "odd" : "even")});
  }
  server_->query_outcomes.push_back(std::move(result));
  const std::string path = dir_.File("many.parquet");
  CopyStep step;
  ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
  const nlohmann::json summary = testing::QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, count(label)::VARCHAR, "
      "count(*) FILTER (WHERE label = 'odd')::VARCHAR FROM read_parquet('" + path + "')");
  ASSERT_FALSE(summary.is_null());
  EXPECT_EQ(summary["rows"][0], nlohmann::json::parse(R"(["50000", "1249975000", "45000", "25000"])"));
}

// Each byte that is not UTF-8 counts in the size estimate as its escape
// \ufffd, six bytes, as does '<' (\u003c): so the id column's pages, cut at
// the flush points, come out the same for both texts.
TEST_F(QueryCopyTest, SizeEstimateCountsBadBytesAsTheDatabaseSentThem) {
  // Fake values point at their bytes, which must outlive the copy.
  const std::string texts[2] = {std::string(40, '\xff'), std::string(40, '<')};
  std::string chunks[2];
  for (int variant = 0; variant < 2; ++variant) {
    FakeResult result;
    result.columns = {{"id", "BIGINT", false}, {"v", "VARBINARY", false}};
    for (int i = 0; i < 60000; ++i) {
      result.rows.push_back({IntValue(i), BytesValue(texts[variant])});
    }
    server_->query_outcomes.push_back(std::move(result));
    const std::string path = dir_.File("estimate" + std::to_string(variant) + ".parquet");
    CopyStep step;
    ASSERT_TRUE(CopyQueryToFile(*db_, "q", path, &step).ok());
    const nlohmann::json chunk = testing::QueryDuckDb(
        "SELECT row_group_id, data_page_offset, total_compressed_size FROM "
        "parquet_metadata('" + path + "') WHERE column_id = 0");
    ASSERT_FALSE(chunk.is_null());
    ASSERT_EQ(chunk["rows"].size(), 1u);
    const size_t offset = std::stoul(chunk["rows"][0][1].get<std::string>());
    const size_t size = std::stoul(chunk["rows"][0][2].get<std::string>());
    chunks[variant] = ReadFile(path).substr(offset, size);
  }
  EXPECT_FALSE(chunks[0].empty());
  EXPECT_TRUE(chunks[0] == chunks[1]) << "the id pages differ";
}

}  // namespace
}  // namespace rowhaul::app
