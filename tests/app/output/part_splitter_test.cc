#include "app/output/part_splitter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/copy/query_copy.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::FakeResult;
using testing::IntValue;
using testing::TextValue;

TEST(PartPathTest, NumberBeforeTheExtensionOrAtThePlaceholder) {
  const struct {
    const char* target;
    int part;
    const char* path;
  } cases[] = {
      {"orders.parquet", 0, "orders-00000.parquet"},
      {"out/orders.parquet", 12, "out/orders-00012.parquet"},
      {"out.d/orders", 3, "out.d/orders-00003"},
      {"out/.hidden", 1, "out/.hidden-00001"},
      {"a.b.parquet", 2, "a.b-00002.parquet"},
      {"out/{part}/orders.parquet", 4, "out/00004/orders.parquet"},
      {"x{part}y{part}.parquet", 7, "x00007y00007.parquet"},
      {"orders.parquet", 123456, "orders-123456.parquet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(PartPath(c.target, c.part), c.path);
  }
}

class PartSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing::RegisterFakeDriver("parts");
    db_ = std::move(sql::Database::Open("parts", "")).value();
  }

  // Copies `rows` rows of (id, label) into dir/orders.parquet with `limits`.
  Status Copy(int rows, PartLimits limits) {
    FakeResult result;
    result.columns = {{"id", "BIGINT", false}, {"label", "VARCHAR", true}};
    for (int i = 1; i <= rows; ++i) {
      result.rows.push_back({IntValue(i), TextValue(i % 2 ? "odd" : "even")});
    }
    server_->query_outcomes.push_back(std::move(result));
    CopyStep step;
    CopyOptions options;
    options.parts = limits;
    return CopyQueryToFile(*db_, "q", dir_.File("orders.parquet"), &step, options);
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<sql::Database> db_;
  testing::TempDir dir_;
};

TEST_F(PartSplitterTest, RowLimitGivesCompletePartsReadAsOneTable) {
  ASSERT_TRUE(Copy(2500, {.max_rows = 1000}).ok());
  EXPECT_EQ(Names(), (std::vector<std::string>{"orders-00000.parquet", "orders-00001.parquet",
                                               "orders-00002.parquet"}));
  const nlohmann::json parts = testing::QueryDuckDb(
      "SELECT regexp_extract(filename, '[0-9]+\\.parquet$'), count(*)::VARCHAR, "
      "min(id)::VARCHAR, max(id)::VARCHAR, count(label)::VARCHAR FROM read_parquet('" +
      dir_.path() + "/*.parquet', filename=true) GROUP BY 1 ORDER BY 1");
  ASSERT_FALSE(parts.is_null());
  EXPECT_EQ(parts["rows"], nlohmann::json::parse(R"([
      ["00000.parquet", "1000", "1", "1000", "1000"],
      ["00001.parquet", "1000", "1001", "2000", "1000"],
      ["00002.parquet", "500", "2001", "2500", "500"]])"));
}

TEST_F(PartSplitterTest, SizeLimitCutsAtRowBoundariesNearTheLimit) {
  constexpr uint64_t kLimit = 256 * 1024;
  ASSERT_TRUE(Copy(200000, {.max_bytes = kLimit}).ok());
  const std::vector<std::string> names = Names();
  ASSERT_GT(names.size(), 2u);
  for (const std::string& name : names) {
    // The footer and the last row's pages may go a little past the limit.
    EXPECT_LE(std::filesystem::file_size(dir_.File(name)), kLimit + 64 * 1024) << name;
  }
  const nlohmann::json all = testing::QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, count(DISTINCT id)::VARCHAR, "
      "count(DISTINCT filename)::VARCHAR FROM read_parquet('" + dir_.path() +
      "/*.parquet', filename=true)");
  ASSERT_FALSE(all.is_null());
  EXPECT_EQ(all["rows"][0], nlohmann::json::parse(
                                "[\"200000\", \"20000100000\", \"200000\", \"" +
                                std::to_string(names.size()) + "\"]"));
}

TEST_F(PartSplitterTest, EmptyResultGivesOnePartAndLimitsAloneChangeNothing) {
  ASSERT_TRUE(Copy(0, {.max_rows = 10}).ok());
  EXPECT_EQ(Names(), std::vector<std::string>{"orders-00000.parquet"});
  const nlohmann::json empty = testing::ReadWithDuckDb(dir_.File("orders-00000.parquet"));
  ASSERT_FALSE(empty.is_null());
  EXPECT_TRUE(empty["rows"].empty());
  EXPECT_EQ(empty["columns"].size(), 2u);

  std::filesystem::remove(dir_.File("orders-00000.parquet"));
  ASSERT_TRUE(Copy(10, {.max_rows = 10}).ok());
  EXPECT_EQ(Names(), std::vector<std::string>{"orders-00000.parquet"});
}

}  // namespace
}  // namespace rowhaul::app
