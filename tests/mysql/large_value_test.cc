// Values past 100 MiB copied from the server through the rowhaul binary and
// read back by DuckDB: lengths and checksums equal the server's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

TEST(MysqlLargeValueTest, HundredMebibyteValuesMatchTheServer) {
  {
    MariadbClient root;
    ASSERT_TRUE(root.Exec({"SET GLOBAL max_allowed_packet = 1073741824"}));
  }
  // 68,000,003 and 104,857,603 bytes.
  const std::string query =
      "SELECT seq AS id, CONCAT(REPEAT(MD5(seq), IF(seq = 1, 2125000, 3276800)), 'end') AS v "
      "FROM seq_1_to_2";
  TempDir dir;
  const std::string path = dir.File("large.parquet");
  const ProcessResult run = RunRowhaul({"--driver=mysql",
                                        "--db=" + MariadbDescriptor("root", "", "mysql"),
                                        "--copy=COPY (" + query + ") TO '" + path + "'"});
  ASSERT_EQ(run.exit_status, 0) << run.err;

  MariadbClient root;  // a new session, which takes the raised limit
  ASSERT_TRUE(root.Exec({"USE mysql"}));
  const auto expected =
      root.Query("SELECT id, LENGTH(v), MD5(v) FROM (" + query + ") q ORDER BY id");
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected[1][1], "104857603");
  const nlohmann::json read = QueryDuckDb(
      "SELECT id::VARCHAR, length(v)::VARCHAR, md5(v) FROM read_parquet('" + path +
      "') ORDER BY id");
  ASSERT_FALSE(read.is_null());
  std::vector<std::vector<std::string>> got;
  for (const auto& row : read["rows"]) got.push_back(row.get<std::vector<std::string>>());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace rowhaul::testing
