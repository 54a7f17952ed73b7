// --layout=compact through the binary, with both drivers (dm over MariaDB
// Connector/ODBC) and with and without --exact-types: every reader we test
// with (DuckDB, hyparquet, and parquet-wasm, which is arrow-rs and strict)
// reads each compact file with the same values as the fixed layout's file of
// the same result. The results: the demo tables, the table of every type,
// the benchmark shapes at a small scale and a few constant columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mysql/all_types_table.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/json_text.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;

struct Result {
  const char* name;
  const char* query;
};

const Result kResults[] = {
    {"products", "SELECT * FROM products ORDER BY id"},
    {"orders", "SELECT * FROM orders ORDER BY id"},
    {"all_types", "SELECT * FROM all_types ORDER BY id"},
    {"narrow", "SELECT * FROM narrow ORDER BY id"},
    {"mixed", "SELECT * FROM mixed ORDER BY id"},
    {"text", "SELECT * FROM text ORDER BY id"},
    {"constants", "SELECT id, 'same' AS word, 7 AS seven, CAST(NULL AS CHAR) AS nothing "
                  "FROM narrow ORDER BY id"},
};

// The demo's tables, from the demo's own script, in this test's database.
std::vector<std::string> DemoStatements() {
  std::ifstream file(std::string(ROWHAUL_SOURCE_DIR) + "/scripts/demo_data.sql");
  std::stringstream text;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("--", 0) == 0 || line.rfind("CREATE DATABASE", 0) == 0 ||
        line.rfind("USE ", 0) == 0) {
      continue;
    }
    text << line << '\n';
  }
  std::vector<std::string> statements;
  std::string all = text.str();
  for (size_t start = 0, end; (end = all.find(";\n", start)) != std::string::npos;
       start = end + 2) {
    statements.push_back(all.substr(start, end - start));
  }
  return statements;
}

// The benchmark shapes of scripts/bench_tables.sh, at a scale that still
// crosses pages of 20000 entries and flush blocks.
std::vector<std::string> BenchmarkStatements() {
  return {
      "CREATE TABLE narrow (id BIGINT NOT NULL PRIMARY KEY, n INT NOT NULL)",
      "INSERT INTO narrow SELECT seq, CAST((seq * 7919) % 2147483647 AS SIGNED) - 1073741823 "
      "FROM seq_1_to_25000",
      "CREATE TABLE mixed (id BIGINT NOT NULL PRIMARY KEY, n INT, qty SMALLINT, "
      "price DECIMAL(12,2), ratio DOUBLE, name VARCHAR(40) NOT NULL, code VARCHAR(8), "
      "note TEXT, created DATETIME, day DATE)",
      "INSERT INTO mixed SELECT seq, seq % 100000, CAST(seq % 300 AS SIGNED) - 150, seq / 7, "
      "seq / 3.0, CONCAT('customer ', seq), ELT(1 + seq % 4, 'A1', 'B22', 'C333', 'D4444'), "
      "IF(seq % 5 = 0, NULL, CONCAT('note about order ', seq, ' of ', seq % 97)), "
      "'2024-01-01' + INTERVAL seq SECOND, '2000-01-01' + INTERVAL seq % 9000 DAY "
      "FROM seq_1_to_25000",
      "CREATE TABLE text (id BIGINT NOT NULL PRIMARY KEY, body TEXT NOT NULL)",
      "INSERT INTO text SELECT seq, LEFT(REPEAT(CONCAT(MD5(seq), ' ', SHA1(seq), ' '), 48), "
      "1024 + (seq * 37) % 2048) FROM seq_1_to_2000",
  };
}

class CompactLayoutTest : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  // ctest runs the cases at once: each has its own database.
  void SetUp() override {
    const auto& [driver, exact] = GetParam();
    database_ = "compact_" + driver + (exact ? "_exact" : "_text");
    MariadbClient root;
    std::vector<std::string> statements = {
        "CREATE OR REPLACE DATABASE " + database_ + " CHARACTER SET utf8mb4",
        "USE " + database_};
    for (const auto& part : {DemoStatements(), AllTypesTable(), BenchmarkStatements()}) {
      statements.insert(statements.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(root.Exec(statements));
  }

  // Copies every result with one layout; the files are named after the
  // results and the layout.
  void CopyAll(const std::string& layout) {
    const auto& [driver, exact] = GetParam();
    std::string copy;
    for (const Result& result : Results()) {
      // The dm backend selects no database: tables are named with theirs.
      std::string query = result.query;
      query.replace(query.find(" FROM ") + 6, 0, database_ + ".");
      copy += std::string(copy.empty() ? "" : "; ") + "COPY (" + query + ") TO '" +
              File(result.name, layout) + "'";
    }
    std::vector<std::string> args = {"--driver=" + driver, "--copy=" + copy,
                                     "--layout=" + layout};
    if (exact) args.push_back("--exact-types");
    std::vector<std::string> env;
    const std::string port = std::to_string(MariadbPort());
    if (driver == "dm") {
      std::filesystem::create_directories(dir_.File("dmhome/bin"));
      std::filesystem::remove(dir_.File("dmhome/bin/libdodbc.so"));
      std::filesystem::create_symlink(MARIADB_ODBC_DRIVER, dir_.File("dmhome/bin/libdodbc.so"));
      std::ofstream(dir_.File("odbcinst.ini")) << "";
      std::ofstream(dir_.File("odbc.ini")) << "";
      args.push_back("--DM_HOME=" + dir_.File("dmhome"));
      // MariaDB has no DM schema statement: no schema is selected, and the
      // queries name the database.
      args.push_back(std::string("--db=user=root host=127.0.0.1 port=") + port);
      env = {"MYSQL_TCP_PORT=" + port, "ODBCSYSINI=" + dir_.path(),
             "ODBCINI=" + dir_.File("odbc.ini"), "TZ=UTC0"};
    } else {
      args.push_back("--db=" + MariadbDescriptor("root", "", database_));
    }
    const ProcessResult run = RunRowhaul(args, env);
    ASSERT_EQ(run.exit_status, 0) << layout << ": " << run.err;
  }

  // The dm backend over MariaDB's ODBC driver stops with --exact-types on
  // BIT and BIGINT UNSIGNED values (whatever the layout): it copies the
  // other results then.
  std::vector<Result> Results() const {
    const auto& [driver, exact] = GetParam();
    std::vector<Result> results;
    for (const Result& result : kResults) {
      const std::string name = result.name;
      if (driver == "dm" && exact && (name == "products" || name == "all_types")) continue;
      results.push_back(result);
    }
    return results;
  }

  std::string File(const std::string& name, const std::string& layout) const {
    return dir_.File(name + "-" + layout + ".parquet");
  }

  TempDir dir_;
  std::string database_;
};

// hyparquet's and parquet-wasm's rows of each file, by file.
std::map<std::string, json> ReadWithOtherReaders(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {
      "node", std::string(ROWHAUL_SOURCE_DIR) + "/tools/node/other_readers.mjs"};
  argv.insert(argv.end(), files.begin(), files.end());
  const ProcessResult run = RunProcess(argv);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::map<std::string, json> by_file;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    json read = ParseJsonText(line);
    if (!read.is_object() || !read["file"].is_string()) {
      ADD_FAILURE() << "unexpected output: " << line.substr(0, 200);
      continue;
    }
    const std::string file = read["file"].get<std::string>();
    by_file[file] = std::move(read);
  }
  return by_file;
}

TEST_P(CompactLayoutTest, EveryReaderReadsTheSameValuesAsFromTheFixedLayout) {
  ASSERT_NO_FATAL_FAILURE(CopyAll("fixed"));
  ASSERT_NO_FATAL_FAILURE(CopyAll("compact"));
  std::vector<std::string> files;
  for (const Result& result : Results()) {
    files.push_back(File(result.name, "fixed"));
    files.push_back(File(result.name, "compact"));
  }
  std::map<std::string, json> others = ReadWithOtherReaders(files);

  for (const Result& result : Results()) {
    SCOPED_TRACE(result.name);
    const std::string fixed = File(result.name, "fixed");
    const std::string compact = File(result.name, "compact");
    const json fixed_read = ReadWithDuckDb(fixed);
    const json compact_read = ReadWithDuckDb(compact);
    ASSERT_FALSE(fixed_read.is_null() || compact_read.is_null());
    EXPECT_EQ(compact_read["columns"], fixed_read["columns"]);
    EXPECT_FALSE(compact_read["rows"].empty());
    EXPECT_TRUE(compact_read["rows"] == fixed_read["rows"]) << "DuckDB reads other values";
    // The layout took effect: ZSTD, and encodings the fixed layout never writes.
    bool compact_encoding = false;
    for (const json& chunk : compact_read["metadata"]) {
      EXPECT_EQ(chunk["compression"], "ZSTD");
      const std::string encodings = chunk["encodings"].dump();
      compact_encoding |= encodings.find("DELTA") != std::string::npos ||
                          encodings.find("RLE_DICTIONARY") != std::string::npos;
    }
    EXPECT_TRUE(compact_encoding);

    for (const char* reader : {"hyparquet", "parquet_wasm"}) {
      SCOPED_TRACE(reader);
      const json& from_fixed = others[fixed][reader];
      const json& from_compact = others[compact][reader];
      ASSERT_TRUE(from_fixed.is_array()) << from_fixed.dump();
      ASSERT_TRUE(from_compact.is_array()) << from_compact.dump();
      EXPECT_EQ(from_compact.size(), fixed_read["rows"].size());
      EXPECT_TRUE(from_compact == from_fixed) << "other values";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DriversAndTypes, CompactLayoutTest,
                         ::testing::Combine(::testing::Values("mysql", "dm"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) +
                                  (std::get<1>(info.param) ? "Exact" : "Text");
                         });

}  // namespace
}  // namespace rowhaul::testing
