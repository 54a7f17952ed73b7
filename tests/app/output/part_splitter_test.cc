/*
 * Checks how one query result is split into numbered Parquet files by row count or by size, and
 * how the parts of an earlier, longer run are cleared away. The fixture queues a fake result on a
 * fake server, runs CopyQueryToFile into a temporary folder, and the tests then look at the names
 * and sizes found there and read the rows back through DuckDB. Each copy needs its own result
 * queued before it runs. PartPath and RemoveStaleParts are also called directly, with tables of
 * targets that cover where the number can stand.
 */
#include "app/output/part_splitter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/copy/query_copy.h"
#include "tests/sql/fake_driver.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

using testing::FakeResult;
using testing::IntValue;
using testing::TextValue;

// Without a placeholder the number goes before the extension of the last path component, so
// neither the dot in "out.d/orders" nor the leading dot of ".hidden" counts as one, and
// "a.b.parquet" splits at its last dot. With placeholders, each {part} gets the same number and
// nothing is appended. Five digits are a minimum: 12 is padded to 00012, while 123456 is written
// in full.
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
    // Registration comes before Open, which is given the same driver name; server_ is kept so that
    // later copies can queue their results on it.
    server_ = testing::RegisterFakeDriver("parts");
    db_ = std::move(sql::Database::Open("parts", "")).value();
  }

  // Copies `rows` rows of (id, label) into dir/`target` with `limits`.
  Status Copy(int rows, PartLimits limits, const std::string& target = "orders.parquet",
              Status end_error = Status::Ok()) {
    FakeResult result;
    result.columns = {{"id", "BIGINT", false}, {"label", "VARCHAR", true}};
    // Ids run from 1 without gaps, so the totals expected later follow from n(n+1)/2: 200000 rows
    // sum to 20000100000.
    for (int i = 1; i <= rows; ++i) {
      result.rows.push_back({IntValue(i), TextValue(i % 2 ? "odd" : "even")});
    }
    result.end_error = std::move(end_error);
    server_->query_outcomes.push_back(std::move(result));
    CopyStep step;
    CopyOptions options;
    // Default limits mean no splitting: the target is then written under its own name, with no
    // part number.
    options.parts = limits;
    return CopyQueryToFile(*db_, "q", dir_.File(target), &step, options);
  }

  // Paths relative to the test folder, found at any depth because a placeholder may name a folder.
  // Directory order is unspecified, hence the sort; with five-digit numbers it also puts the parts
  // in the order they were written.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.is_directory()) continue;
      names.push_back(std::filesystem::relative(entry.path(), dir_.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Makes the parent folders first, as ofstream creates none. The content is not Parquet, so a
  // touched file that a DuckDB pattern matches would make that read fail.
  void Touch(const std::string& name) {
    std::filesystem::create_directories(
        std::filesystem::path(dir_.File(name)).parent_path());
    std::ofstream(dir_.File(name)) << "old";
  }

  std::shared_ptr<testing::FakeServer> server_;
  std::unique_ptr<sql::Database> db_;
  testing::TempDir dir_;
};

TEST_F(PartSplitterTest, RowLimitGivesCompletePartsReadAsOneTable) {
  ASSERT_TRUE(Copy(2500, {.max_rows = 1000}).ok());
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"orders-00000.parquet", "orders-00001.parquet",
                                      "orders-00002.parquet"}));
  // The regular expression cuts the file name down to its number and extension, so the random
  // folder does not enter the comparison. The smallest and largest ids show that each part
  // continues exactly where the one before it stopped.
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
  // At least three parts, so that the limit has cut more than once.
  ASSERT_GT(names.size(), 2u);
  for (const std::string& name : names) {
    // The footer and the last row's pages may go a little past the limit.
    EXPECT_LE(std::filesystem::file_size(dir_.File(name)), kLimit + 64 * 1024) << name;
  }
  // Row count, id sum and distinct count together show that no row was lost or repeated at a cut.
  const nlohmann::json all = testing::QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(id)::VARCHAR, count(DISTINCT id)::VARCHAR, "
      "count(DISTINCT filename)::VARCHAR FROM read_parquet('" +
      dir_.path() + "/*.parquet', filename=true)");
  ASSERT_FALSE(all.is_null());
  EXPECT_EQ(all["rows"][0],
            nlohmann::json::parse("[\"200000\", \"20000100000\", \"200000\", \"" +
                                  std::to_string(names.size()) + "\"]"));
}

// The compact layout buffers rows at several times their encoded size: a
// part counts them as they will be in the file, so that every part but the
// last lands within 10% of the limit, at either codec.
TEST_F(PartSplitterTest, CompactPartsLandNearTheSizeLimit) {
  constexpr uint64_t kLimit = 256 * 1024;
  constexpr int kRows = 150000;
  const parquet::CompressionCodec codecs[] = {parquet::CompressionCodec::kZstd,
                                              parquet::CompressionCodec::kSnappy};
  for (const parquet::CompressionCodec codec : codecs) {
    SCOPED_TRACE(static_cast<int>(codec));
    // Built here rather than through Copy, which sets neither the layout nor the codec.
    FakeResult result;
    result.columns = {{"id", "BIGINT", false}, {"code", "VARCHAR", false}};
    // Sized up front, since growing the vector could move the strings the values point at; it must
    // also outlive the copy.
    std::vector<std::string> codes(kRows);  // the values view them
    for (int i = 1; i <= kRows; ++i) {
      // Multiplying by an odd constant modulo 2^64 maps different inputs to different results, so
      // all 150000 codes are distinct, as the last check of the loop expects.
      const uint64_t hash = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15u;
      // Sixteen hex digits and the terminating NUL.
      char code[17];
      std::snprintf(code, sizeof code, "%016llx", static_cast<unsigned long long>(hash));
      codes[i - 1] = code;
      result.rows.push_back({IntValue(i), TextValue(codes[i - 1])});
    }
    server_->query_outcomes.push_back(std::move(result));
    CopyStep step;
    CopyOptions options;
    options.parts = {.max_bytes = kLimit};
    options.writer.layout = parquet::Layout::kCompact;
    options.writer.compression.codec = codec;
    // Both codecs write to the same folder; without this, Names could still list parts of the
    // first round in the second.
    std::filesystem::remove_all(dir_.File("compact"));
    const Status copied =
        CopyQueryToFile(*db_, "q", dir_.File("compact/orders.parquet"), &step, options);
    ASSERT_TRUE(copied.ok()) << copied.message();
    const std::vector<std::string> names = Names();
    ASSERT_GT(names.size(), 2u);
    // The last part holds whatever rows remain and may be far smaller, so it is left out.
    for (size_t part = 0; part + 1 < names.size(); ++part) {
      const uint64_t size = std::filesystem::file_size(dir_.File(names[part]));
      // In integers the bounds are 235929 and 288358 bytes around the limit of 262144.
      EXPECT_GE(size, kLimit * 9 / 10) << names[part];
      EXPECT_LE(size, kLimit * 11 / 10) << names[part];
    }
    const nlohmann::json all = testing::QueryDuckDb(
        "SELECT count(*)::VARCHAR, count(DISTINCT code)::VARCHAR FROM read_parquet('" +
        dir_.path() + "/compact/*.parquet')");
    ASSERT_FALSE(all.is_null());
    EXPECT_EQ(all["rows"][0], nlohmann::json::parse("[\"150000\", \"150000\"]"));
  }
}

TEST_F(PartSplitterTest, EmptyResultGivesOnePartAndLimitsAloneChangeNothing) {
  // No rows still give part 0 with its two columns, so a reader of the pattern finds a file and
  // its schema.
  ASSERT_TRUE(Copy(0, {.max_rows = 10}).ok());
  EXPECT_EQ(Names(), std::vector<std::string>{"orders-00000.parquet"});
  const nlohmann::json empty = testing::ReadWithDuckDb(dir_.File("orders-00000.parquet"));
  ASSERT_FALSE(empty.is_null());
  EXPECT_TRUE(empty["rows"].empty());
  EXPECT_EQ(empty["columns"].size(), 2u);

  std::filesystem::remove(dir_.File("orders-00000.parquet"));
  // The row count equals the limit: reaching it must not start a second, empty part.
  ASSERT_TRUE(Copy(10, {.max_rows = 10}).ok());
  EXPECT_EQ(Names(), std::vector<std::string>{"orders-00000.parquet"});
}

// An earlier run's higher-numbered parts go once the new set is complete,
// so that a reader of the pattern sees this run's rows only; a failed run
// leaves them.
TEST_F(PartSplitterTest, ALaterRunRemovesTheEarlierRunsLeftoverParts) {
  ASSERT_TRUE(Copy(4000, {.max_rows = 1000}).ok());
  // Not parts of this pattern, or not with a number PartPath writes.
  const std::vector<std::string> others = {
      "orders-0004.parquet", "orders-00004.parquet.bak", "orders-x.parquet",
      "other-00004.parquet", "orders-000004.parquet"};
  for (const std::string& name : others) Touch(name);
  Touch("orders-00009.parquet");  // a gap before it

  // These 1500 rows need only numbers 0 and 1, which exist already, so the failed run leaves the
  // count at 4 + 5 + 1 = 10.
  EXPECT_FALSE(
      Copy(1500, {.max_rows = 1000}, "orders.parquet", Status::Error("boom")).ok());
  EXPECT_EQ(Names().size(), 4 + others.size() + 1);

  // Numbers 2, 3 and 9 must go. Since 4 to 8 do not exist, a removal that counted upwards until
  // the first missing file would leave 9 behind.
  ASSERT_TRUE(Copy(1500, {.max_rows = 1000}).ok());
  std::vector<std::string> expected = {"orders-00000.parquet", "orders-00001.parquet"};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  // Five question marks match five-character numbers only, which passes over the touched files
  // that stay.
  const nlohmann::json all =
      testing::QueryDuckDb("SELECT count(*)::VARCHAR FROM read_parquet('" + dir_.path() +
                           "/orders-?????.parquet')");
  ASSERT_FALSE(all.is_null());
  EXPECT_EQ(all["rows"][0][0], "1500");
}

// A file goes only if its whole name is what the target gives for one number from first_stale on.
// All placeholders must agree: "x00002y00003" stays, while "0000300003" is 3 twice and goes.
// "100000100000" is 100000 twice, so adjacent numbers cannot be split at a fixed five digits. In
// "2024.parquet" the digits belong to the name, and a first_stale of 0 removes every part.
TEST(RemoveStalePartsTest, EveryPlaceTheNumberCanStand) {
  const struct {
    const char* target;
    std::vector<std::string> files;  // existing before
    int first_stale;
    std::vector<std::string> left;
  } kCases[] = {
      {"o.parquet",
       {"o-00000.parquet", "o-00001.parquet", "o-00002.parquet", "o.parquet"},
       1,
       {"o-00000.parquet", "o.parquet"}},
      {"{part}.parquet",
       {"00000.parquet", "00001.parquet", "123456.parquet", "0001.parquet"},
       1,
       {"00000.parquet", "0001.parquet"}},
      {"{part}/x.parquet",
       {"00000/x.parquet", "00003/x.parquet", "00003/y.parquet"},
       1,
       {"00000/x.parquet", "00003/y.parquet"}},
      {"x{part}y{part}",
       {"x00000y00000", "x00002y00002", "x00002y00003"},
       1,
       {"x00000y00000", "x00002y00003"}},
      {"{part}{part}",
       {"0000000000", "0000300003", "100000100000", "0000300004"},
       1,
       {"0000000000", "0000300004"}},
      {"2024.parquet", {"2024-00000.parquet", "2024-00001.parquet"}, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    testing::TempDir dir;
    for (const std::string& file : c.files) {
      std::filesystem::create_directories(
          std::filesystem::path(dir.File(file)).parent_path());
      std::ofstream(dir.File(file)) << "x";
    }
    ASSERT_TRUE(RemoveStaleParts(dir.File(c.target), c.first_stale).ok());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      // Only files are compared, so the result says nothing about a folder whose last file was
      // removed.
      if (!entry.is_directory()) {
        left.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
      }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
  }
}

// Parts may name folders that do not exist yet, as a folder of parts for
// Spark or DuckDB does; a single file's folder must exist.
TEST_F(PartSplitterTest, PartsCreateTheirFolders) {
  ASSERT_TRUE(Copy(2500, {.max_rows = 1000}, "orders/{part}/data.parquet").ok());
  EXPECT_EQ(Names(), (std::vector<std::string>{"orders/00000/data.parquet",
                                               "orders/00001/data.parquet",
                                               "orders/00002/data.parquet"}));
  const nlohmann::json all =
      testing::QueryDuckDb("SELECT count(*)::VARCHAR FROM read_parquet('" + dir_.path() +
                           "/orders/*/data.parquet')");
  ASSERT_FALSE(all.is_null());
  EXPECT_EQ(all["rows"][0][0], "2500");

  // A regular file stands where the part's folder would be, so that folder cannot be made; the
  // error still names the part's path.
  Touch("file");
  EXPECT_EQ(Copy(10, {.max_rows = 5}, "file/{part}.parquet").message(),
            "open " + dir_.File("file/00000.parquet") + ": Not a directory");
  // Without limits this is a single file: its folder is not created, and the path in the message
  // has no part number.
  EXPECT_EQ(Copy(10, {}, "missing/one.parquet").message(),
            "open " + dir_.File("missing/one.parquet") + ": No such file or directory");
}

}  // namespace
}  // namespace rowhaul::app
