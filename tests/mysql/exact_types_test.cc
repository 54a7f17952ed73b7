// --exact-types against the fixture server, through the rowhaul binary: one
// table of every MySQL type with edge values, read back with DuckDB and
// compared with what the server itself says the values are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/mysql/all_types_table.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::testing {
namespace {

using nlohmann::json;
using Table = std::vector<std::vector<std::string>>;

// Both modes log in as root with an empty password and run the same statement, so the files they
// write can differ only through the --exact-types flag. Nothing is checked here: callers assert on
// exit_status and show err when it is not what they expect.
ProcessResult Copy(const std::string& database, const std::string& copy, bool exact) {
  std::vector<std::string> args = {"--driver=mysql",
                                   "--db=" + MariadbDescriptor("root", "", database),
                                   "--copy=" + copy};
  if (exact) args.push_back("--exact-types");
  return RunRowhaul(args);
}

// Turns each DuckDB cell into plain text so that a whole result can be compared with the rows
// MariadbClient::Query returns. NULL becomes "<null>", the spelling the server side uses too; a
// string is taken without its JSON quotes; any other value is dumped, so the number 5 becomes "5".
Table FromJson(const json& rows) {
  Table table;
  for (const json& row : rows) {
    std::vector<std::string>& out = table.emplace_back();
    for (const json& value : row) {
      out.push_back(value.is_null() ? "<null>"
                    : value.is_string() ? value.get<std::string>()
                                        : value.dump());
    }
  }
  return table;
}

// Holds the columns after id, which is not among them. Column i here is therefore column i + 1 in
// the table and in every result that selects id first.
const std::span<const TypedColumn> kColumns = AllTypesColumns();

class MysqlExactTypesTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. CREATE OR REPLACE drops what an earlier
  // run left behind, and USE stays in force for root_, so tables a test later creates through
  // root_ land in its own database, such as exact_FailuresStopTheRun.
  void SetUp() override {
    // ctest runs the tests of this file at once: each has its own database.
    database_ = std::string("exact_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> statements = {"CREATE OR REPLACE DATABASE " + database_,
                                           "USE " + database_};
    for (const std::string& statement : AllTypesTable()) statements.push_back(statement);
    ASSERT_TRUE(root_.Exec(statements));
  }

  MariadbClient root_;
  TempDir dir_;
  std::string database_;
};

TEST_F(MysqlExactTypesTest, EveryTypeArrivesWithItsTypeAndValue) {
  const std::string target = dir_.File("exact.parquet");
  const ProcessResult run = Copy(
      database_, "COPY (SELECT * FROM all_types ORDER BY id) TO '" + target + "'", true);
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const json described = QueryDuckDb("DESCRIBE SELECT * FROM '" + target + "'");
  ASSERT_FALSE(described.is_null());
  const Table types = FromJson(described["rows"]);
  // The extra one is id. This has to be an ASSERT, because the loop below indexes types by the
  // size of kColumns.
  ASSERT_EQ(types.size(), kColumns.size() + 1);
  // DESCRIBE gives one row per column, with the name in cell 0 and the type in cell 1; row 0 is
  // id.
  EXPECT_EQ(types[0][1], "INTEGER");
  for (size_t i = 0; i < kColumns.size(); ++i) {
    SCOPED_TRACE(kColumns[i].name);
    EXPECT_EQ(types[i + 1][0], kColumns[i].name);
    EXPECT_EQ(types[i + 1][1], kColumns[i].duckdb_type);
  }

  // The two select lists grow in step from the same column list, and both queries order by id, so
  // a cell at [row][column] means the same value on either side. Adding a column to only one list
  // would shift all comparisons after it.
  std::string server_query = "SELECT CAST(id AS CHAR)";
  std::string duckdb_query = "SELECT id::VARCHAR";
  for (const TypedColumn& column : kColumns) {
    server_query += std::string(", ") + column.server_text;
    duckdb_query += std::string(", ") + column.duckdb_text;
  }
  // This is a new session, apart from root_, so it has no database selected until USE runs.
  MariadbClient utc;
  ASSERT_TRUE(utc.Exec({"USE " + database_}));
  const Table expected = utc.Query(server_query + " FROM all_types ORDER BY id");
  const json read = QueryDuckDb(duckdb_query + " FROM '" + target + "' ORDER BY id");
  ASSERT_FALSE(read.is_null());
  const Table actual = FromJson(read["rows"]);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t row = 0; row < expected.size(); ++row) {
    for (size_t column = 0; column < expected[row].size(); ++column) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " +
                   (column == 0 ? "id" : kColumns[column - 1].name));
      // The conditional yields a temporary string, which the const reference keeps alive for the
      // iteration. The id column gets an empty name and so takes the text comparison.
      const std::string& name = column == 0 ? "" : kColumns[column - 1].name;
      // An expected NULL goes to the text comparison even in f and d: strtod turns "<null>" into
      // 0, so a wrongly written 0 would otherwise pass.
      if ((name == "f" || name == "d") && expected[row][column] != "<null>") {
        // The two print floating point differently (-1.5e-07, -0.00000015).
        EXPECT_EQ(std::strtod(actual[row][column].c_str(), nullptr),
                  std::strtod(expected[row][column].c_str(), nullptr));
      } else {
        EXPECT_EQ(actual[row][column], expected[row][column]);
      }
    }
  }
  // What the server prints is checked for the values that matter most.
  EXPECT_EQ(actual[0][10], "18446744073709551615");
  // This has 35 digits before the point and 30 after, 65 in all, while a DuckDB DECIMAL holds at
  // most 38.
  EXPECT_EQ(actual[0][14], "-12345678901234567890123456789012345.123456789012345678901234567891");
  // With 28 digits before the point and 10 after, this fills the 38 digits of a DuckDB DECIMAL
  // exactly.
  EXPECT_EQ(actual[0][15], "-9999999999999999999999999999.9999999999");
  // Microseconds since 1970 in UTC. Second 1711846800 is 2024-03-31 01:00:00 UTC, when local
  // clocks jump from +01:00 to +02:00; a local time read with the wrong offset would be an hour
  // out.
  EXPECT_EQ(actual[0][20], "1711846799500000");  // 01:59:59.5 at +01:00
  EXPECT_EQ(actual[3][20], "1711846800000000");  // 03:00:00 at +02:00, one second on
  EXPECT_EQ(actual[3][18], "<null>");            // zero date
}

TEST_F(MysqlExactTypesTest, DefaultFileKeepsItsTextTypes) {
  const std::string target = dir_.File("default.parquet");
  const ProcessResult run = Copy(
      database_, "COPY (SELECT * FROM all_types ORDER BY id) TO '" + target + "'", false);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json read = QueryDuckDb("SELECT typeof(bu), typeof(d38), typeof(dt), d38::VARCHAR, "
                                "dt, vb = '\\x00\\xFF' FROM '" + target + "' ORDER BY id");
  ASSERT_FALSE(read.is_null());
  const Table rows = FromJson(read["rows"]);
  // The last check reads rows[3], so fewer than four rows must end the test here.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "VARCHAR");
  EXPECT_EQ(rows[0][1], "DOUBLE");
  EXPECT_EQ(rows[0][2], "VARCHAR");
  // The stored value has 38 digits. A double keeps about 16 of them, so
  // -9999999999999999999999999999.9999999999 rounds to -1e+28.
  EXPECT_EQ(rows[0][3], "-1e+28");
  // The zero date survives because the column is text; the exact file has NULL in its place.
  EXPECT_EQ(rows[3][4], "0000-00-00");
}

TEST_F(MysqlExactTypesTest, StatementsTheServerCannotPrepareAreReadAsText) {
  // EXECUTE cannot itself be prepared: it runs over the text protocol, and
  // its values still get their exact types.
  const std::string first = dir_.File("prepare.parquet");
  const std::string second = dir_.File("execute.parquet");
  // Both COPY statements go into one run because a prepared statement belongs to its session:
  // EXECUTE finds s only on the connection that ran PREPARE.
  const ProcessResult run = Copy(
      database_,
      "COPY (PREPARE s FROM 'SELECT id, bu, d38, dt, dtm, ts, tm, vb FROM all_types "
      "WHERE id IN (1, 4) ORDER BY id') TO '" + first + "'; COPY (EXECUTE s) TO '" +
          second + "'",
      true);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json read = QueryDuckDb(
      "SELECT typeof(bu), bu::VARCHAR, typeof(d38), d38::VARCHAR, dt, "
      "strftime(dtm, '%Y-%m-%d %H:%M:%S.%f'), epoch_us(ts)::VARCHAR, tm, md5(vb) FROM '" +
      second + "' ORDER BY id");
  ASSERT_FALSE(read.is_null());
  MariadbClient client;
  ASSERT_TRUE(client.Exec({"USE " + database_}));
  // Comparing hashes keeps the raw bytes of vb out of the JSON. Only row 1 needs one, since vb is
  // NULL in row 4 and the hash of NULL is NULL.
  const Table expected_hash = client.Query("SELECT MD5(vb) FROM all_types WHERE id = 1");
  ASSERT_EQ(expected_hash.size(), 1u);
  const Table expected = {
      {"UBIGINT", "18446744073709551615", "DECIMAL(38,10)",
       "-9999999999999999999999999999.9999999999", "9999-12-31",
       "2024-03-31 01:59:59.999999", "1711846799500000", "-838:59:59.000001",
       expected_hash[0][0]},
      {"UBIGINT", "<null>", "DECIMAL(38,10)", "<null>", "<null>", "<null>",
       "1711846800000000", "<null>", "<null>"},
  };
  EXPECT_EQ(FromJson(read["rows"]), expected);
}

// Dates MariaDB keeps under ALLOW_INVALID_DATES have no day of the calendar:
// over either protocol they are NULL in a nullable column, never the days
// they would count to (2001-02-31 is not 2001-03-03), and stop a NOT NULL one.
TEST_F(MysqlExactTypesTest, InvalidDatesAreNullOrStopTheRun) {
  // The mode is set on root_'s session, so it must come before the INSERT in the same session. The
  // rows mix real leap days (2024, 2000) with a false one (2001-02-29) and day 31 in 30-day
  // months; dn is invalid in row 3 only.
  ASSERT_TRUE(root_.Exec(
      {"SET sql_mode = 'ALLOW_INVALID_DATES'",
       "CREATE TABLE invalid_dates (id INT NOT NULL, d DATE, dt DATETIME(6), "
       "dn DATE NOT NULL)",
       "INSERT INTO invalid_dates VALUES "
       "(1, '2001-02-31', '2001-02-29 23:59:59.999999', '2024-02-29'), "
       "(2, '2023-11-31', '2024-02-29 12:00:00', '2000-02-29'), "
       "(3, '2024-04-31', '2023-11-31 10:00:00', '2001-02-31'), "
       "(4, '2024-02-29', '2024-04-31 00:00:00', '2024-01-31')"}));
  const std::string binary = dir_.File("binary.parquet");
  const std::string text = dir_.File("text.parquet");
  // The column dn is left out here, because its one invalid value would stop the run.
  const ProcessResult run = Copy(
      database_,
      "COPY (SELECT id, d, dt FROM invalid_dates ORDER BY id) TO '" + binary +
          "'; COPY (PREPARE s FROM 'SELECT id, d, dt FROM invalid_dates ORDER BY id') TO '" +
          dir_.File("prepare.parquet") + "'; COPY (EXECUTE s) TO '" + text + "'",
      true);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Two dates on the calendar survive: dt in row 2 and d in row 4, both on the leap day of 2024.
  const Table expected = {{"1", "<null>", "<null>"},
                          {"2", "<null>", "2024-02-29 12:00:00"},
                          {"3", "<null>", "<null>"},
                          {"4", "2024-02-29", "<null>"}};
  for (const std::string& file : {binary, text}) {
    SCOPED_TRACE(file);
    const json read = QueryDuckDb("SELECT id::VARCHAR, d::VARCHAR, dt::VARCHAR FROM '" +
                                  file + "' ORDER BY id");
    ASSERT_FALSE(read.is_null());
    EXPECT_EQ(FromJson(read["rows"]), expected);
  }

  // Rows 1 and 2 hold valid dates, so the run gets as far as row 3; the message counts rows from
  // 1.
  const ProcessResult stopped = Copy(
      database_,
      "COPY (SELECT id, dn FROM invalid_dates ORDER BY id) TO '" + dir_.File("dn.parquet") + "'",
      true);
  EXPECT_EQ(stopped.exit_status, 2);
  const std::string panic =
      "panic: column \"dn\", row 3: an invalid date (a day past its month's end) has no exact "
      "value, and the database reports the column as NOT NULL\n";
  // Only the start of stderr is compared, so text after the panic line does not matter. If stderr
  // is shorter, substr returns what there is and the comparison fails.
  EXPECT_EQ(stopped.err.substr(0, panic.size()), panic) << stopped.err;
}

TEST_F(MysqlExactTypesTest, FailuresStopTheRun) {
  // The first row is valid, so the panic must name row 2. Its month is 0 though year and day are
  // not, which still counts as a zero date.
  ASSERT_TRUE(root_.Exec({"CREATE TABLE dated (n INT NOT NULL, d DATE NOT NULL)",
                          "INSERT INTO dated VALUES (1, '2024-01-01'), (2, '2024-00-01')"}));
  const struct {
    const char* name;
    std::string query;
    std::string panic;
  } cases[] = {
      {"zero date in a NOT NULL column", "SELECT n, d FROM dated ORDER BY n",
       "panic: column \"d\", row 2: a zero date (month or day 0) has no exact value, and "
       "the database reports the column as NOT NULL\n"},
      {"server error", "SELECT * FROM missing",
       "panic: Error 1146 (42S02): Table '" + database_ + ".missing' doesn't exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run =
        Copy(database_, "COPY (" + c.query + ") TO '" + dir_.File("f.parquet") + "'", true);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.substr(0, c.panic.size()), c.panic) << run.err;
  }
}

}  // namespace
}  // namespace rowhaul::testing
