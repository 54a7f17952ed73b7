// Partitioned copies against the fixture server through the rowhaul binary:
// DuckDB reads the folder with hive_partitioning and finds, under each
// value, the server's rows of that value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;

// Shared by the tests of this file and kept between runs. Args makes it the connection's database,
// so the copies can name the table as plain `p`, while the queries of the fixture spell it out.
constexpr char kDatabase[] = "partition_db";

std::vector<std::string> Args(const std::string& copy, std::vector<std::string> more) {
  std::vector<std::string> args = {"--driver=mysql",
                                   "--db=" + MariadbDescriptor("root", "", kDatabase),
                                   "--copy=" + copy};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Paths are given relative to `folder` and sorted, because the order of a directory walk is
// unspecified and the lists of two runs are compared directly.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ServerGroups and FolderGroups reduce the table and the copied folder to the same sorted lines of
// text, so a test compares two vectors. The count and the sum of `v` together reveal rows that
// were lost, doubled or filed under the wrong value.
class PartitionTest : public ::testing::Test {
 protected:
  // Each test runs as a process of its own, maybe at the same time as the
  // others: the table is made once, the same rows every time.
  static void SetUpTestSuite() {
    MariadbClient root;
    // IF NOT EXISTS, and INSERT IGNORE on the primary key, let several processes run this at once
    // or again. Each row follows from seq alone: 10 gives region 'x=y', grp 0, day 2024-02-27,
    // amount 19.00 and v -470. The regions hold characters that a folder name has to escape, and
    // each ninth one is NULL.
    ASSERT_TRUE(root.Exec({
        std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase +
            " CHARACTER SET utf8mb4",
        std::string("USE ") + kDatabase,
        std::string("CREATE TABLE IF NOT EXISTS ") + kDatabase +
            ".p (id BIGINT NOT NULL PRIMARY KEY, region VARCHAR(40), grp INT, day DATE, "
            "amount DECIMAL(10,2), ts DATETIME(3), v BIGINT NOT NULL)",
        std::string("INSERT IGNORE INTO ") + kDatabase +
            ".p SELECT seq, IF(seq % 9 = 0, NULL, ELT(1 + seq % 8, 'north', 'a/b', "
            "'x=y', "
            "'100%', 'tab\there', 'q\"#''*:?\\\\[]^{}', 'héllo wörld', ' lead space')), "
            "IF(seq % 11 = 0, NULL, CAST(seq % 7 AS SIGNED) - 3), '2024-02-27' + "
            "INTERVAL seq % 5 DAY, "
            "CAST(seq % 6 AS SIGNED) * 12.25 - 30, '2024-03-05 10:11:12' + INTERVAL (seq "
            "% 4) * 500000 "
            "MICROSECOND, CAST(seq AS SIGNED) * 3 - 500 FROM seq_1_to_400",
    }));
  }

  // "value|count|sum" per value as the server has them.
  static std::vector<std::string> ServerGroups(const std::string& server_value) {
    MariadbClient root;
    std::vector<std::string> groups;
    for (const auto& row :
         root.Query("SELECT " + server_value + ", count(*), sum(v) FROM " + kDatabase +
                    ".p GROUP BY 1")) {
      groups.push_back(row[0] + "|" + row[1] + "|" + row[2]);
    }
    // GROUP BY promises no order, and the two databases sort text by different rules, so both
    // sides are sorted here in C++.
    std::sort(groups.begin(), groups.end());
    return groups;
  }

  // The same as DuckDB reads the folder.
  static std::vector<std::string> FolderGroups(const std::string& folder,
                                               const std::string& duck_value) {
    // NULL becomes '<null>' as text, so the server expression passed to ServerGroups has to map it
    // the same way, as the IFNULL cases do.
    const json read =
        QueryDuckDb("SELECT coalesce((" + duck_value +
                    ")::VARCHAR, '<null>'), count(*)::VARCHAR, sum(v)::VARCHAR "
                    "FROM read_parquet('" +
                    folder + "/**/*.parquet', hive_partitioning=true) GROUP BY 1");
    std::vector<std::string> groups;
    // A query that failed gives an empty list. It must not be compared with another empty list,
    // which is why the first test makes sure that the server's side has rows.
    if (read.is_null()) return groups;
    for (const auto& row : read["rows"]) {
      groups.push_back(row[0].get<std::string>() + "|" + row[1].get<std::string>() + "|" +
                       row[2].get<std::string>());
    }
    std::sort(groups.begin(), groups.end());
    return groups;
  }
};

TEST_F(PartitionTest, EachValueHoldsTheServersRowsOfIt) {
  struct Case {
    const char* column;
    const char* server_value;  // the value's text on the server
    const char* duck_value;    // the same text from DuckDB's reading of the path
  };
  // A value read back from a path has lost its declared type. The cast brings back the two
  // decimals the server prints, such as -30.00, and the two time formats agree though minutes are
  // %i on the server and %M in DuckDB.
  const Case cases[] = {
      {"region", "IFNULL(region, '<null>')", "region"},
      {"grp", "IFNULL(grp, '<null>')", "grp"},
      {"day", "day", "day"},
      {"amount", "amount", "amount::DECIMAL(10,2)"},
      {"ts", "DATE_FORMAT(ts, '%Y-%m-%d %H:%i:%s.%f')",
       "strftime(ts::TIMESTAMP, '%Y-%m-%d %H:%M:%S.%f')"},
  };
  for (const char* typing : {"--layout=fixed", "--exact-types"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(typing) + " " + c.column);
      TempDir dir;
      const std::string folder = dir.File("out");
      const ProcessResult run =
          RunRowhaul(Args("COPY (SELECT * FROM p) TO '" + folder + "'",
                          {typing, std::string("--partition-by=") + c.column}));
      ASSERT_EQ(run.exit_status, 0) << run.err;
      const std::vector<std::string> want = ServerGroups(c.server_value);
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(FolderGroups(folder, c.duck_value), want);
      // parquet_schema lists what is stored inside the files. A count of 0 means that the
      // partition column is held by the folder names alone.
      const json kept =
          QueryDuckDb("SELECT count(*)::VARCHAR FROM parquet_schema('" + folder +
                      "/**/*.parquet') WHERE name = '" + c.column + "'");
      EXPECT_EQ(kept["rows"][0][0], "0");
    }
  }
}

TEST_F(PartitionTest, FewOpenFilesGiveMoreFilesAndTheSameRowsAndRunsRepeat) {
  const std::string copy = "COPY (SELECT id % 50 AS k, v FROM p ORDER BY id) TO '{out}/'";
  struct Case {
    const char* max_open_files;
    size_t want_files;
  };
  // The rows come in id order, so k runs through its 50 values again and again. With 64 files
  // allowed, each value keeps its one file open. With 4, a value's file is closed before the value
  // returns 50 rows later, so each of the 400 rows gets a file.
  const Case cases[] = {{"64", 50}, {"4", 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_open_files);
    TempDir dir;
    std::string statement = copy;
    // The 5 is the length of "{out}", the placeholder for this case's own folder; the slash after
    // it stays.
    statement.replace(statement.find("{out}"), 5, dir.File("out"));
    const std::vector<std::string> args =
        Args(statement,
             {"--partition-by=k", std::string("--max-open-files=") + c.max_open_files});
    const ProcessResult run = RunRowhaul(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> files = FilesUnder(dir.File("out"));
    EXPECT_EQ(files.size(), c.want_files);
    EXPECT_EQ(FolderGroups(dir.File("out"), "k"), ServerGroups("id % 50"));
    std::vector<std::string> first;
    for (const std::string& file : files)
      first.push_back(ReadFile(dir.File("out/" + file)));
    // Runs again into the folder that is already filled. The same names and bytes must come out,
    // so a repeat neither adds files nor changes any. The first contents were read before this,
    // since the run writes over them.
    ASSERT_EQ(RunRowhaul(args).exit_status, 0);
    EXPECT_EQ(FilesUnder(dir.File("out")), files);
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(ReadFile(dir.File("out/" + files[i])), first[i]) << files[i];
    }
  }
}

TEST_F(PartitionTest, RefusedOptionsAndLimits) {
  struct Case {
    std::vector<std::string> args;
    int want_status;
    std::string want_in_err;
  };
  // Most of these are refused for the options alone, but two depend on the data: "nope" needs the
  // columns of the result, and the limit of 3 is passed because grp has the values -3 to 3 and
  // NULL, eight in all.
  const Case cases[] = {
      {{"--partition-by="}, 2, "invalid value \"\" for --partition-by"},
      {{"--partition-by=a,,b"}, 2, "invalid value \"a,,b\" for --partition-by"},
      {{"--partition-by=grp", "--max-open-files=0"},
       2,
       "invalid value \"0\" for --max-open-files"},
      {{"--partition-by=grp", "--max-open-files="},
       2,
       "invalid value \"\" for --max-open-files"},
      {{"--partition-by=grp", "--max-partitions=x"},
       2,
       "invalid value \"x\" for --max-partitions"},
      {{"--partition-by=grp", "--atomic"},
       2,
       "invalid value \"grp\" for --partition-by: a partitioned copy does not take "
       "--atomic yet"},
      {{"--partition-by=grp,day", "--split-by=id", "--splits=2"},
       2,
       "invalid value \"grp,day\" for --partition-by: a partitioned copy does not take "
       "--split-by yet"},
      {{"--partition-by=grp", "--max-rows-per-file=10"},
       2,
       "a partitioned copy does not take --max-rows-per-file or --max-file-size yet"},
      {{"--partition-by=nope"}, 2, "--partition-by: the result has no column \"nope\""},
      {{"--partition-by=grp", "--max-partitions=3"},
       2,
       "partitioned copy: more than 3 partitions (--max-partitions)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    TempDir dir;
    const ProcessResult run =
        RunRowhaul(Args("COPY (SELECT * FROM p) TO '" + dir.File("out") + "'", c.args));
    EXPECT_EQ(run.exit_status, c.want_status);
    // Searches anywhere in the output, as some of the expected texts are the middle of a longer
    // message.
    EXPECT_NE(run.err.find(c.want_in_err), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace rowhaul::testing
