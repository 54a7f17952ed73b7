// Runs rowhaul --driver=dm unchanged through a real ODBC driver written by
// others: MariaDB Connector/ODBC stands in for the DM client's library (a
// DM_HOME whose bin/libdodbc.so links to it) and talks to the private
// MariaDB of the test fixture. Every file is read back with DuckDB and
// compared with what the server itself computes.
//
// That driver takes its port from MYSQL_TCP_PORT (it ignores TCP_PORT), and
// MariaDB has no DM schema statement (a failed one stops the run), so the
// descriptor names no database and tables are named with their database.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backends/dm/dm_driver.h"
#include "sql/driver_registry.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;

constexpr const char* kDatabase = "rowhaul_dm_odbc";

// The client library takes MYSQL_TCP_PORT once, when it first starts in the
// process (for the test's own client or for the driver run in the test
// process), so it is set before main.
const bool kDriverPortSet = [] {
  return setenv("MYSQL_TCP_PORT", std::to_string(MariadbPort()).c_str(), 1) == 0;
}();

class DmMariadbOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(MARIADB_ODBC_DRIVER))
        << "MariaDB Connector/ODBC is missing; scripts/setup.sh installs odbc-mariadb";
    std::filesystem::create_directories(dir_.File("dmhome/bin"));
    std::filesystem::create_symlink(MARIADB_ODBC_DRIVER, dir_.File("dmhome/bin/libdodbc.so"));
    // No system or user DSN files may change the driver's behaviour.
    std::ofstream(dir_.File("odbcinst.ini")) << "";
    std::ofstream(dir_.File("odbc.ini")) << "";
  }

  // Runs the copy list against the server at `port`.
  ProcessResult Run(const std::string& copy, int port = MariadbPort(),
                    const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {
        "--driver=dm", "--DM_HOME=" + dir_.File("dmhome"),
        "--db=user=root host=127.0.0.1 port=" + std::to_string(port),
        "--copy=" + copy};
    args.insert(args.end(), options.begin(), options.end());
    // The copy takes the port given here, not the one this process keeps.
    const std::string own_port = getenv("MYSQL_TCP_PORT") != nullptr ? getenv("MYSQL_TCP_PORT") : "";
    unsetenv("MYSQL_TCP_PORT");
    ProcessResult result =
        RunRowhaul(args, {"MYSQL_TCP_PORT=" + std::to_string(port), "ODBCSYSINI=" + dir_.path(),
                          "ODBCINI=" + dir_.File("odbc.ini"), "TZ=UTC0"});
    if (!own_port.empty()) setenv("MYSQL_TCP_PORT", own_port.c_str(), 1);
    return result;
  }

  std::string Copy(const std::string& query, const std::string& file) const {
    return "COPY (" + query + ") TO '" + dir_.File(file) + "'";
  }

  // A fresh table of the test's own in the shared server.
  static void MakeTable(MariadbClient& root, const std::string& name, const std::string& columns,
                        const std::vector<std::string>& inserts) {
    std::vector<std::string> statements = {
        std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase,
        "DROP TABLE IF EXISTS " + name, "CREATE TABLE " + name + " (" + columns + ")"};
    statements.insert(statements.end(), inserts.begin(), inserts.end());
    ASSERT_TRUE(root.Exec(statements));
  }

  TempDir dir_;
};

std::vector<std::string> Texts(const json& row) {
  std::vector<std::string> texts;
  for (const json& cell : row) texts.push_back(cell.is_string() ? cell.get<std::string>() : cell.dump());
  return texts;
}

TEST_F(DmMariadbOdbcTest, EveryColumnTypeWithNulls) {
  struct Case {
    const char* column;  // name and MariaDB type
    const char* literal;
    std::string text;  // the column text, as DuckDB reads it back
  };
  const Case cases[] = {
      {"ti TINYINT", "-128", "-128"},
      {"tu TINYINT UNSIGNED", "255", "255"},
      {"si SMALLINT", "-32768", "-32768"},
      {"mi MEDIUMINT", "-8388608", "-8388608"},
      {"i INT", "-2147483648", "-2147483648"},
      {"iu INT UNSIGNED", "4294967295", "4294967295"},
      {"bi BIGINT", "-9223372036854775808", "-9223372036854775808"},
      {"bu BIGINT UNSIGNED", "18446744073709551615", "18446744073709551615"},
      {"de DECIMAL(10,2)", "-12.50", "-12.5"},
      {"dz DECIMAL(5,3)", "0.005", "0.005"},
      {"fl FLOAT", "0.1", "0.1"},
      {"db DOUBLE", "1e21", "1e+21"},
      {"b1 BIT(1)", "b'1'", "1"},
      {"b8 BIT(8)", "b'01000001'", "A"},
      {"bo BOOLEAN", "true", "1"},
      {"da DATE", "'2024-03-05'", "2024-03-05T00:00:00Z"},
      {"dt DATETIME(6)", "'2024-03-05 13:45:30.123456'", "2024-03-05T13:45:30.123456Z"},
      {"ts TIMESTAMP(3) NULL", "'2024-03-05 13:45:30.5'", "2024-03-05T13:45:30.5Z"},
      {"tm TIME(1)", "'13:45:30.5'", "0000-01-01T13:45:30.5Z"},
      {"yr YEAR", "2024", "2024"},
      {"ch CHAR(5)", "'ab'", "ab"},
      {"vc VARCHAR(20)", "'héllo 中文😀'", "héllo 中文😀"},
      {"tx TEXT", "'text'", "text"},
      {"bl MEDIUMBLOB", "x'00ff41'", std::string("\0\xEF\xBF\xBD" "A", 5)},
      {"vb VARBINARY(8)", "x'41ff'", "A\xEF\xBF\xBD"},
      {"en ENUM('a','b')", "'b'", "b"},
      {"st SET('x','y')", "'x,y'", "x,y"},
      {"js JSON", "'{\"a\": 1}'", "{\"a\": 1}"},
  };
  std::string columns, literals;
  for (const Case& c : cases) {
    columns += std::string(columns.empty() ? "" : ", ") + c.column;
    literals += std::string(literals.empty() ? "" : ", ") + c.literal;
  }
  const std::string table = std::string(kDatabase) + ".every_type";
  MariadbClient root;
  ASSERT_TRUE(root.connected());
  MakeTable(root, table, "id INT NOT NULL, " + columns,
            {"INSERT INTO " + table + " VALUES (1, " + literals + ")",
             "INSERT INTO " + table + " (id) VALUES (2)"});
  // Bound row arrays (no long column) and SQLGetData (TEXT, BLOB and JSON
  // are long) are both on this path: the first query leaves the long
  // columns out.
  std::string short_columns = "id";
  std::vector<size_t> short_cases;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string column = cases[i].column;
    if (column.find("TEXT") != std::string::npos || column.find("BLOB") != std::string::npos ||
        column.find("JSON") != std::string::npos) {
      continue;
    }
    short_columns += ", " + column.substr(0, column.find(' '));
    short_cases.push_back(i);
  }
  const ProcessResult run =
      Run(Copy("SELECT * FROM " + table + " ORDER BY id", "all.parquet") + ";" +
          Copy("SELECT " + short_columns + " FROM " + table + " ORDER BY id", "short.parquet"));
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const json all = ReadWithDuckDb(dir_.File("all.parquet"));
  ASSERT_FALSE(all.is_null());
  ASSERT_EQ(all["rows"].size(), 2u);
  const json bound = ReadWithDuckDb(dir_.File("short.parquet"));
  ASSERT_FALSE(bound.is_null());
  ASSERT_EQ(bound["rows"].size(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].column);
    EXPECT_EQ(Texts(all["rows"][0])[i + 1], cases[i].text);
    EXPECT_TRUE(all["rows"][1][i + 1].is_null());
  }
  for (size_t k = 0; k < short_cases.size(); ++k) {
    SCOPED_TRACE(std::string("bound: ") + cases[short_cases[k]].column);
    EXPECT_EQ(Texts(bound["rows"][0])[k + 1], cases[short_cases[k]].text);
    EXPECT_TRUE(bound["rows"][1][k + 1].is_null());
  }
  // NOT NULL columns are required, the others optional.
  const json schema = all["schema"];
  ASSERT_EQ(schema.size(), std::size(cases) + 2);
  EXPECT_EQ(schema[1]["repetition_type"], "REQUIRED");
  EXPECT_EQ(schema[2]["repetition_type"], "OPTIONAL");
}

// How a value's canonical text from the server and from DuckDB compare.
enum class Compare { kText, kFloat32, kFloat64, kFraction };

bool SameValue(Compare compare, const std::string& server, const std::string& file) {
  switch (compare) {
    case Compare::kText: return server == file;
    case Compare::kFloat32: return std::strtof(server.c_str(), nullptr) == std::strtof(file.c_str(), nullptr);
    case Compare::kFloat64: return std::strtod(server.c_str(), nullptr) == std::strtod(file.c_str(), nullptr);
    case Compare::kFraction: {
      // Trailing fraction zeros and a bare point say nothing about the value.
      const auto plain = [](std::string text) {
        if (text.find('.') == std::string::npos) return text;
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text;
      };
      return plain(server) == plain(file);
    }
  }
  return false;
}

std::string WithColumn(std::string expression, const std::string& column) {
  for (size_t at; (at = expression.find("{c}")) != std::string::npos;) {
    expression.replace(at, 3, column);
  }
  return expression;
}

// Every MariaDB column type over several rows, with NULLs between values, so
// that every C type the backend binds is read from row arrays (and, with a
// large object in the result, row by row). Each value is compared with the
// server's own, in the default files and in exactly typed ones; the columns
// whose type names are not DM's get their type from the ODBC description.
TEST_F(DmMariadbOdbcTest, EveryTypeKeepsTheServersValuesInBothModes) {
  struct Case {
    const char* column;  // name and MariaDB type
    std::array<const char*, 4> literals;
    const char* server;  // the value's canonical text on the server; {c} is the column
    const char* file;    // the same from either file, in DuckDB
    bool default_comparable;  // false: default files repair bytes that are not UTF-8
    const char* exact_type;   // DuckDB's type of the exactly typed column
    Compare compare = Compare::kText;
    bool is_long = false;  // a large object, read with SQLGetData
  };
  constexpr const char* kInteger = "CAST({c} AS CHAR)";
  constexpr const char* kText = "CAST({c} AS VARCHAR)";
  constexpr const char* kDateTime = "DATE_FORMAT({c}, '%Y-%m-%d %H:%i:%s.%f')";
  constexpr const char* kFileDateTime =
      "strftime(CAST(replace(CAST({c} AS VARCHAR), 'Z', '') AS TIMESTAMP), '%Y-%m-%d %H:%M:%S.%f')";
  const Case cases[] = {
      {"ti TINYINT", {"-128", "127", "0", "-1"}, kInteger, kText, true, "TINYINT"},
      {"tu TINYINT UNSIGNED", {"255", "0", "128", "1"}, kInteger, kText, true, "UTINYINT"},
      {"si SMALLINT", {"-32768", "32767", "0", "-2"}, kInteger, kText, true, "SMALLINT"},
      {"su SMALLINT UNSIGNED", {"65535", "0", "32768", "3"}, kInteger, kText, true, "USMALLINT"},
      {"mi MEDIUMINT", {"-8388608", "8388607", "0", "4"}, kInteger, kText, true, "INTEGER"},
      {"mu MEDIUMINT UNSIGNED", {"16777215", "0", "5", "6"}, kInteger, kText, true, "UINTEGER"},
      {"i INT", {"-2147483648", "2147483647", "0", "7"}, kInteger, kText, true, "INTEGER"},
      {"iu INT UNSIGNED", {"4294967295", "0", "2147483648", "8"}, kInteger, kText, true,
       "UINTEGER"},
      {"bi BIGINT", {"-9223372036854775808", "9223372036854775807", "0", "-9"}, kInteger, kText,
       true, "BIGINT"},
      {"bu BIGINT UNSIGNED", {"18446744073709551615", "9223372036854775808", "0", "10"},
       kInteger, kText, true, "UBIGINT"},
      {"de DECIMAL(10,2)", {"-12.50", "99999999.99", "0", "0.01"}, kInteger, kText, true,
       "DECIMAL(10,2)", Compare::kFraction},
      {"fl FLOAT", {"-3.40282e38", "0.1", "1.17549e-38", "3.40282e38"}, kInteger, kText, true,
       "FLOAT", Compare::kFloat32},
      {"f0 FLOAT", {"-1", "0", "1", "0"}, kInteger, kText, true, "FLOAT", Compare::kFloat32},
      {"db DOUBLE", {"-1.7976931348623157e308", "5e-324", "0.1", "1e21"}, kInteger, kText, true,
       "DOUBLE", Compare::kFloat64},
      {"b1 BIT(1)", {"b'1'", "b'0'", "b'1'", "b'0'"}, "CAST({c} AS UNSIGNED)", kText, true,
       "TINYINT"},
      {"b8 BIT(8)", {"b'01000001'", "b'11111111'", "b'0'", "b'10000000'"},
       "CAST({c} AS UNSIGNED)", kText, false, "UBIGINT"},
      {"b64 BIT(64)", {"x'FFFFFFFFFFFFFFFF'", "x'8000000000000000'", "b'0'", "x'0102030405060708'"},
       "CAST({c} AS UNSIGNED)", kText, false, "UBIGINT"},
      {"yr YEAR", {"1901", "2155", "0", "2000"}, "CAST({c} AS UNSIGNED)", kText, true, "SMALLINT"},
      {"da DATE", {"'1000-01-01'", "'9999-12-31'", "'2024-02-29'", "'1970-01-01'"},
       "DATE_FORMAT({c}, '%Y-%m-%d')",
       "strftime(CAST(replace(CAST({c} AS VARCHAR), 'Z', '') AS TIMESTAMP), '%Y-%m-%d')", true,
       "DATE"},
      {"dt DATETIME(6)",
       {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "'2024-02-29 12:00:00.5'",
        "'1970-01-01 00:00:00.000001'"},
       kDateTime, kFileDateTime, true, "TIMESTAMP"},
      {"ts TIMESTAMP(3) NULL",
       {"'1970-01-01 00:00:01'", "'2038-01-19 03:14:07.999'", "'2024-02-29 12:00:00.5'",
        "'2000-01-01 00:00:00'"},
       kDateTime, kFileDateTime, true, "TIMESTAMP"},
      {"tm TIME(2)", {"'-838:59:59.00'", "'838:59:59.99'", "'00:00:00.01'", "'13:45:30.5'"},
       "CAST({c} AS CHAR)", "regexp_replace(CAST({c} AS VARCHAR), '^0000-01-01T|Z$', '', 'g')",
       true, "VARCHAR", Compare::kFraction},
      {"ch CHAR(5)", {"'ab'", "''", "'xyz'", "'é'"}, "{c}", kText, true, "VARCHAR"},
      {"vc VARCHAR(20)", {"'héllo 中文😀'", "''", "'a''b'", "'tab\\there'"}, "{c}", kText, true,
       "VARCHAR"},
      {"en ENUM('a','b')", {"'b'", "'a'", "'b'", "'a'"}, "{c}", kText, true, "VARCHAR"},
      {"st SET('x','y')", {"'x,y'", "''", "'y'", "'x'"}, "{c}", kText, true, "VARCHAR"},
      {"uu UUID", {"'123e4567-e89b-12d3-a456-426655440000'", "'00000000-0000-0000-0000-000000000000'",
                   "'ffffffff-ffff-ffff-ffff-ffffffffffff'", "'123e4567-e89b-12d3-a456-426655440001'"},
       "{c}", kText, true, "VARCHAR"},
      {"bn BINARY(3)", {"x'00ff41'", "x'000000'", "x'414243'", "x'800000'"}, "HEX({c})",
       "hex({c})", false, "BLOB"},
      {"vb VARBINARY(8)", {"x'41ff'", "x''", "x'00'", "x'c3'"}, "HEX({c})", "hex({c})", false,
       "BLOB"},
      {"tx MEDIUMTEXT", {"'text'", "''", "REPEAT('中文😀', 20000)", "'x'"}, "{c}", kText, true, "VARCHAR",
       Compare::kText, true},
      {"js JSON", {"'{\"a\": 1}'", "'[]'", "'null'", "'\"é\"'"}, "{c}", kText, true, "VARCHAR",
       Compare::kText, true},
      {"bl MEDIUMBLOB", {"x'00ff41'", "x''", "REPEAT(x'ff00', 40000)", "x'80'"}, "HEX({c})", "hex({c})",
       false, "BLOB", Compare::kText, true},
      {"ge GEOMETRY", {"ST_GeomFromText('POINT(1 2)')", "ST_GeomFromText('LINESTRING(0 0,1 1)')",
                       "ST_GeomFromText('POINT(-1.5 0)')", "ST_GeomFromText('POINT(0 0)')"},
       "HEX({c})", "hex({c})", false, "BLOB", Compare::kText, true},
      {"pt POINT", {"POINT(3, 4)", "POINT(0, 0)", "POINT(1e300, -1e-300)", "POINT(5, 6)"},
       "HEX({c})", "hex({c})", false, "BLOB", Compare::kText, true},
  };
  // Rows 2 and 5 are NULL throughout.
  constexpr int kRows = 6;
  constexpr std::array<int, kRows> kLiteral = {0, -1, 1, 2, -1, 3};
  std::string columns;
  std::vector<std::string> inserts;
  const std::string table = std::string(kDatabase) + ".type_values";
  for (const Case& c : cases) columns += std::string(", ") + c.column;
  for (int row = 0; row < kRows; ++row) {
    std::string values = std::to_string(row + 1);
    for (const Case& c : cases) {
      values += ", ";
      values += kLiteral[row] < 0 ? "NULL" : c.literals[kLiteral[row]];
    }
    inserts.push_back("INSERT INTO " + table + " VALUES (" + values + ")");
  }
  MariadbClient root;
  ASSERT_TRUE(root.connected());
  MakeTable(root, table, "id INT NOT NULL" + columns, inserts);

  // The bound columns alone come in row arrays; the whole table row by row.
  std::vector<size_t> bound_cases, all_cases;
  std::string bound_columns = "id";
  for (size_t i = 0; i < std::size(cases); ++i) {
    all_cases.push_back(i);
    if (cases[i].is_long) continue;
    bound_cases.push_back(i);
    bound_columns += ", " + std::string(cases[i].column).substr(0, std::string(cases[i].column).find(' '));
  }
  for (const bool exact : {false, true}) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(exact ? "exact types" : "default") +
                   (whole ? ", row by row" : ", row arrays"));
      const std::vector<size_t>& chosen = whole ? all_cases : bound_cases;
      const std::string file = dir_.File("values.parquet");
      const std::string query =
          "SELECT " + (whole ? std::string("*") : bound_columns) + " FROM " + table + " ORDER BY id";
      std::vector<std::string> options;
      if (exact) options.push_back("--exact-types");
      const ProcessResult run = Run(Copy(query, "values.parquet"), MariadbPort(), options);
      ASSERT_EQ(run.exit_status, 0) << run.err;

      std::string server_sql = "SELECT id", file_sql = "SELECT id::VARCHAR";
      for (size_t i : chosen) {
        const std::string name = std::string(cases[i].column).substr(0, std::string(cases[i].column).find(' '));
        server_sql += ", " + WithColumn(cases[i].server, name);
        file_sql += ", " + WithColumn(cases[i].file, name);
      }
      const auto want = root.Query(server_sql + " FROM " + table + " ORDER BY id");
      const json got = QueryDuckDb(file_sql + " FROM read_parquet('" + file + "') ORDER BY id::INT");
      ASSERT_FALSE(got.is_null());
      ASSERT_EQ(got["rows"].size(), static_cast<size_t>(kRows));
      ASSERT_EQ(want.size(), static_cast<size_t>(kRows));
      const json types = ReadWithDuckDb(file)["columns"];
      for (size_t k = 0; k < chosen.size(); ++k) {
        const Case& c = cases[chosen[k]];
        SCOPED_TRACE(c.column);
        if (exact) {
          EXPECT_EQ(types[k + 1]["type"], c.exact_type);
        }
        if (!exact && !c.default_comparable) continue;
        for (int row = 0; row < kRows; ++row) {
          const json& cell = got["rows"][row][k + 1];
          const std::string& server = want[row][k + 1];
          if (kLiteral[row] < 0) {
            EXPECT_TRUE(cell.is_null()) << "row " << row + 1 << ": " << cell.dump();
            continue;
          }
          ASSERT_TRUE(cell.is_string()) << "row " << row + 1 << ": " << cell.dump();
          EXPECT_TRUE(SameValue(c.compare, server, cell.get<std::string>()))
              << "row " << row + 1 << ": server " << server << ", file " << cell.get<std::string>();
        }
      }
    }
  }
}

// Dates MariaDB keeps under ALLOW_INVALID_DATES reach the access layer with
// their fields as stored, so that the exact typing can refuse them instead
// of counting them into other dates; the driver gives them so in its date
// structures. A zero date is a NULL there: the driver's choice.
TEST_F(DmMariadbOdbcTest, InvalidDatesArriveAsStored) {
  const std::string table = std::string(kDatabase) + ".invalid_dates";
  MariadbClient root;
  ASSERT_TRUE(root.connected());
  ASSERT_TRUE(root.Exec({std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase,
                         "DROP TABLE IF EXISTS " + table,
                         "CREATE TABLE " + table + " (id INT, d DATE, dt DATETIME(6))",
                         "SET sql_mode = 'ALLOW_INVALID_DATES'",
                         "INSERT INTO " + table + " VALUES (1, '2001-02-31', '2001-02-29 23:59:59.999999'), "
                         "(2, '2001-04-31', '2001-02-31 00:00:00'), (3, '2001-00-10', '2001-01-00 01:02:03'), "
                         "(4, '0000-00-00', '0000-00-00 00:00:00')"}));
  setenv("ODBCSYSINI", dir_.path().c_str(), 1);
  setenv("ODBCINI", dir_.File("odbc.ini").c_str(), 1);
  dm::RegisterDmDriver();
  const std::shared_ptr<sql::Driver> driver = sql::LookupDriver("dm");
  ASSERT_NE(driver, nullptr);

  struct Date {
    int year, month, day, hour, minute, second;
    int32_t nanosecond;
  };
  // Per row: the date column, then the date and time column; NULL rows have
  // no entry.
  const std::vector<std::pair<Date, Date>> stored = {
      {{2001, 2, 31, 0, 0, 0, 0}, {2001, 2, 29, 23, 59, 59, 999999000}},
      {{2001, 4, 31, 0, 0, 0, 0}, {2001, 2, 31, 0, 0, 0, 0}},
      {{2001, 0, 10, 0, 0, 0, 0}, {2001, 1, 0, 1, 2, 3, 0}},
  };
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "native values" : "default values");
    sql::OpenOptions options;
    options.native_values = native;
    options.settings[dm::kDmHomeSetting] = dir_.File("dmhome");
    auto connector = driver->OpenConnector(
        "dm://root:@127.0.0.1:" + std::to_string(MariadbPort()) + "?timeZone=0&connectTimeout=0", options);
    ASSERT_TRUE(connector.ok()) << connector.status().message();
    auto conn = (*connector)->Connect();
    ASSERT_TRUE(conn.ok()) << conn.status().message();
    auto result = (*conn)->Query("SELECT d, dt FROM " + table + " ORDER BY id");
    ASSERT_TRUE(result.ok()) << result.status().message();
    std::vector<sql::Value> values(2);
    for (size_t row = 0; row < stored.size(); ++row) {
      SCOPED_TRACE("row " + std::to_string(row + 1));
      ASSERT_TRUE((*result)->Next(values));
      const Date* want[] = {&stored[row].first, &stored[row].second};
      for (size_t column = 0; column < 2; ++column) {
        ASSERT_EQ(values[column].kind, sql::Value::Kind::kTime);
        const sql::TimePoint& got = values[column].time;
        // The default texts show no zero month or day.
        const int month = native || want[column]->month != 0 ? want[column]->month : 1;
        const int day = native || want[column]->day != 0 ? want[column]->day : 1;
        EXPECT_EQ(got.year, want[column]->year);
        EXPECT_EQ(got.month, month);
        EXPECT_EQ(got.day, day);
        EXPECT_EQ(got.hour, want[column]->hour);
        EXPECT_EQ(got.minute, want[column]->minute);
        EXPECT_EQ(got.second, want[column]->second);
        EXPECT_EQ(got.nanosecond, want[column]->nanosecond);
      }
    }
    ASSERT_TRUE((*result)->Next(values));
    EXPECT_EQ(values[0].kind, sql::Value::Kind::kNull);
    EXPECT_EQ(values[1].kind, sql::Value::Kind::kNull);
    EXPECT_FALSE((*result)->Next(values));
    EXPECT_TRUE((*result)->Error().ok());
  }
}

// With --exact-types, such dates are NULL in a nullable column, never the
// days they would count to, and stop a NOT NULL one.
TEST_F(DmMariadbOdbcTest, InvalidDatesAreNullOrStopTheRunUnderExactTypes) {
  const std::string table = std::string(kDatabase) + ".exact_invalid_dates";
  MariadbClient root;
  ASSERT_TRUE(root.connected());
  MakeTable(root, table, "id INT NOT NULL, d DATE, dt DATETIME(6), dn DATE NOT NULL",
            {"SET sql_mode = 'ALLOW_INVALID_DATES'",
             "INSERT INTO " + table + " VALUES "
             "(1, '2001-02-31', '2001-02-29 23:59:59.999999', '2024-02-29'), "
             "(2, '2023-11-31', '2024-02-29 12:00:00', '2000-02-29'), "
             "(3, '2024-04-31', '2023-11-31 10:00:00', '2001-02-31')"});
  const ProcessResult run =
      Run(Copy("SELECT id, d, dt FROM " + table + " ORDER BY id", "dates.parquet"),
          MariadbPort(), {"--exact-types"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json read = QueryDuckDb("SELECT id::VARCHAR, d::VARCHAR, dt::VARCHAR FROM '" +
                                dir_.File("dates.parquet") + "' ORDER BY id");
  ASSERT_FALSE(read.is_null());
  ASSERT_EQ(read["rows"].size(), 3u);
  EXPECT_EQ(read["rows"][0].dump(), R"(["1",null,null])");
  EXPECT_EQ(read["rows"][1].dump(), R"(["2",null,"2024-02-29 12:00:00"])");
  EXPECT_EQ(read["rows"][2].dump(), R"(["3",null,null])");

  const ProcessResult stopped =
      Run(Copy("SELECT id, dn FROM " + table + " ORDER BY id", "dn.parquet"), MariadbPort(),
          {"--exact-types"});
  EXPECT_EQ(stopped.exit_status, 2);
  EXPECT_NE(stopped.err.find("row 3: an invalid date (a day past its month's end) has no exact "
                             "value, and the database reports the column as NOT NULL"),
            std::string::npos)
      << stopped.err;
}

TEST_F(DmMariadbOdbcTest, LongTextArrivesWholeFromManyPieces) {
  const std::string table = std::string(kDatabase) + ".long_text";
  MariadbClient root;
  ASSERT_TRUE(root.connected());
  // Three-byte and four-byte characters across the driver's piece borders.
  MakeTable(root, table, "id INT, body LONGTEXT",
            {"INSERT INTO " + table + " VALUES (1, REPEAT('中文😀ab', 150000)), (2, ''), (3, NULL)"});
  const ProcessResult run = Run(Copy("SELECT id, body FROM " + table + " ORDER BY id", "l.parquet"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto want = root.Query("SELECT id, CHAR_LENGTH(body), MD5(body) FROM " + table + " ORDER BY id");
  const json got = QueryDuckDb("SELECT id, length(body)::VARCHAR, md5(body) FROM read_parquet('" +
                               dir_.File("l.parquet") + "') ORDER BY id::INT");
  ASSERT_FALSE(got.is_null());
  ASSERT_EQ(got["rows"].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::vector<std::string> texts = Texts(got["rows"][i]);
    for (std::string& text : texts) text = text == "null" ? "<null>" : text;
    EXPECT_EQ(texts, want[i]);
  }
}

TEST_F(DmMariadbOdbcTest, ManyRowsArriveInBlocks) {
  const std::string query =
      "SELECT seq, CONCAT('row ', seq) AS label, seq * 0.5 AS half, "
      "IF(seq % 7 = 0, NULL, seq) AS gaps FROM mysql.seq_1_to_100000";
  const ProcessResult run = Run(Copy(query, "m.parquet"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  MariadbClient root;
  ASSERT_TRUE(root.connected());
  const auto want = root.Query(
      "SELECT COUNT(*), SUM(seq), SUM(LENGTH(label)), SUM(half), COUNT(gaps), MAX(label) FROM (" +
      query + ") q");
  ASSERT_EQ(want.size(), 1u);
  const json got = QueryDuckDb(
      "SELECT count(*)::VARCHAR, sum(seq::BIGINT)::VARCHAR, sum(length(label))::VARCHAR, "
      "sum(half::DECIMAL(20,1))::VARCHAR, count(gaps)::VARCHAR, max(label) FROM read_parquet('" +
      dir_.File("m.parquet") + "')");
  ASSERT_FALSE(got.is_null());
  EXPECT_EQ(Texts(got["rows"][0]), want[0]);
}

// The driver reads a whole result while the statement executes, so an error
// the server sends after some rows stops the copy at its query, before the
// file is made; the files of earlier copies stay whole.
TEST_F(DmMariadbOdbcTest, ServerErrorAfterSomeRowsStopsTheRun) {
  const ProcessResult run = Run(
      Copy("SELECT seq FROM mysql.seq_1_to_1000", "first.parquet") + ";" +
      Copy("SELECT seq, IF(seq < 50000, seq, (SELECT 1 UNION SELECT 2)) AS v "
           "FROM mysql.seq_1_to_100000",
           "second.parquet"));
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("Subquery returns more than 1 row (SQLSTATE 21000)"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.rfind("panic: Error 1242: ", 0), 0u) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("second.parquet")));
  const json first = QueryDuckDb("SELECT count(*)::VARCHAR, sum(seq::INT)::VARCHAR FROM read_parquet('" +
                                 dir_.File("first.parquet") + "')");
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(Texts(first["rows"][0]), (std::vector<std::string>{"1000", "500500"}));
}

// A server that dies while it sends a result breaks the connection (SQLSTATE
// 08S01): the access layer tries a new connection, which the dead server
// refuses, and that refusal stops the run. Earlier files stay whole.
TEST_F(DmMariadbOdbcTest, ServerKilledMidResultBreaksTheConnection) {
  PrivateMariadb server(dir_.File("server"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(MariadbClient(server.port()).Exec({std::string("CREATE DATABASE ") + kDatabase}));
  const std::string first = dir_.File("first.parquet");
  ProcessResult run;
  std::thread copier([&] {
    // The second query sends a row every 10 ms for 20 s.
    run = Run(Copy("SELECT seq FROM mysql.seq_1_to_1000", "first.parquet") + ";" +
                  Copy("SELECT seq, SLEEP(0.01) AS z FROM mysql.seq_1_to_2000", "second.parquet"),
              server.port());
  });
  for (int i = 0; i < 600 && !std::filesystem::exists(first); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Long enough for the second query to be under way on a loaded machine.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int killed = kill(server.pid(), SIGKILL);
  copier.join();
  ASSERT_EQ(killed, 0);

  EXPECT_EQ(run.exit_status, 2);
  // The retry meets the dying server: refused (2002), or accepted by its
  // listening socket and then reset (2013). Either is a client-side
  // connection error, never a result.
  const bool refused = run.err.rfind("panic: Error 2002: ", 0) == 0 &&
                       run.err.find("Can't connect to server") != std::string::npos;
  const bool reset = run.err.rfind("panic: Error 2013: ", 0) == 0 &&
                     run.err.find("(SQLSTATE 08S01)") != std::string::npos;
  EXPECT_TRUE(refused || reset) << run.err;
  EXPECT_NE(run.err.find("step: query"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("second.parquet")));
  const json earlier = QueryDuckDb("SELECT count(*)::VARCHAR, sum(seq::INT)::VARCHAR FROM read_parquet('" +
                                   first + "')");
  ASSERT_FALSE(earlier.is_null());
  EXPECT_EQ(Texts(earlier["rows"][0]), (std::vector<std::string>{"1000", "500500"}));
}

}  // namespace
}  // namespace rowhaul::testing
