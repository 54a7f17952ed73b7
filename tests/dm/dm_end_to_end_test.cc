// Runs rowhaul --driver=dm through the unixODBC driver manager against the
// scripted fake driver, and reads the files back with DuckDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/duckdb_reader.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::dm {
namespace {

using nlohmann::json;

// FAKE_DM_ODBC_PATH has to be defined as a string when this test is compiled.
const std::string kFakeDriver = FAKE_DM_ODBC_PATH;
// The end of the log line for the character set question. Log() drops lines by this exact text,
// and the pooling test searches for it to check where and how often the question is asked.
const std::string kProbe = "exec SELECT '中😀', '中😀'";

// Each run is a separate process that gets its input from files in dir_ and from environment
// variables. Tests judge it by exit status, stderr, the fake driver's log and the Parquet files. A
// test that checks the log of more than one run removes log.txt in between, so lines of an earlier
// run cannot mix in.
class DmEndToEndTest : public ::testing::Test {
 protected:
  // Registers the fake driver under the name that the connection string asks for. odbc.ini is left
  // empty, so no data source of the machine takes part.
  void SetUp() override {
    std::ofstream(dir_.File("odbcinst.ini"))
        << "[DM8 ODBC DRIVER]\nDriver=" << kFakeDriver << "\n";
    std::ofstream(dir_.File("odbc.ini")) << "";
  }

  // Writes the script, builds the command line and waits for the result. The default descriptor
  // has database=S, which is why the expected logs contain SET schema "S".
  testing::ProcessResult Run(const json& script, const std::string& copy,
                             const std::string& db = "user=u password=p host=h port=1 database=S",
                             std::vector<std::string> extra_args = {},
                             std::vector<std::string> env = {}) {
    // The temporary stream is flushed and closed at the end of this statement, so the child
    // process finds the whole script.
    std::ofstream(dir_.File("script.json")) << script.dump();
    std::vector<std::string> args = {"--driver=dm", "--db=" + db, "--copy=" + copy};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // unixODBC looks for odbcinst.ini in the directory named by ODBCSYSINI, so it reads the one
    // from SetUp and not the system's.
    env.push_back("ODBCSYSINI=" + dir_.path());
    env.push_back("ODBCINI=" + dir_.File("odbc.ini"));
    env.push_back("FAKE_DM_SCRIPT=" + dir_.File("script.json"));
    env.push_back("FAKE_DM_LOG=" + dir_.File("log.txt"));
    return testing::RunRowhaul(args, env);
  }

  // What the driver received, without the connection string details and
  // the question of the character set each connection asks first.
  std::vector<std::string> Log() const {
    std::ifstream file(dir_.File("log.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      // Cuts "1 connect DRIVER={...}..." down to "1 connect". If " DRIVER" does not occur, substr
      // gets npos and the line stays whole.
      if (line.find(" connect ") != std::string::npos) line = line.substr(0, line.find(" DRIVER"));
      // Other lines, such as timeouts, pass through, so an expected log must list them if the run
      // sets any.
      if (line.ends_with(" disconnect") || line.ends_with(kProbe)) continue;
      lines.push_back(line);
    }
    return lines;
  }

  // Returns the log unfiltered. A log file that was never created gives an empty string, which a
  // test can use to show that the driver was not reached.
  std::string RawLog() const {
    std::ifstream file(dir_.File("log.txt"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string Copy(const std::string& query, const std::string& file) const {
    return "COPY (" + query + ") TO '" + dir_.File(file) + "'";
  }

  testing::TempDir dir_;
};

// Describes one result column as the fake driver should report it. sql_type is the ODBC type code,
// such as 4 for INT or 93 for TIMESTAMP, and nullable 0 makes the column NOT NULL.
json Column(const char* name, const char* type, int sql_type, int size = 0, int scale = 0,
            int nullable = 1) {
  return {{"name", name}, {"type", type}, {"sql_type", sql_type}, {"size", size},
          {"scale", scale}, {"nullable", nullable}};
}

// Pairs a statement's text with the result it gives. Each row is an array with its values in the
// order of the columns.
json Query(const std::string& sql, json columns, json rows) {
  return {{"sql", sql}, {"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

// One row per value kind, plus a row of NULLs; the values arrive as the texts
// the DM client gives them.
TEST_F(DmEndToEndTest, EveryValueKindArrivesAsItsColumnText) {
  struct Case {
    json column;
    json value;
    const char* text;  // as DuckDB reads it back
  };
  // 3 << 20 is 3145728 characters. The string must outlive the cases, because the CLOB case keeps
  // a pointer into it.
  const std::string lob(3 << 20, 'x');
  // The lowest BIGINT is written as a subtraction because 9223372036854775808 does not fit in a
  // long long. In BIN the byte FF is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
  // Its literal is split before "B", since B would otherwise be read as one more hex digit of the
  // escape.
  const Case cases[] = {
      {Column("I8", "TINYINT_", -6), -128, "-128"},
      {Column("I32", "INT", 4, 10), 2147483647, "2147483647"},
      {Column("I64", "BIGINT", -5, 19), json(-9223372036854775807LL - 1), "-9223372036854775808"},
      {Column("D", "NUMBER", 2, 38, 4), "12.5000", "12.5"},
      {Column("D2", "NUMBER", 2, 10, 3), "-0.005", "-0.005"},
      {Column("R", "REAL", 7), 0.1, "0.1"},
      {Column("F", "FLOAT", 8), 1e21, "1e+21"},
      {Column("B", "BIT", -7), 1, "1"},
      {Column("BO", "boolean", -7), 0, "false"},
      {Column("DT", "DATE_", 91), "2024-03-05", "2024-03-05T00:00:00+08:00"},
      {Column("TS", "TIMESTAMP_", 93, 26, 6), "2024-03-05 13:45:30.123456",
       "2024-03-05T13:45:30.123456+08:00"},
      {Column("T", "TIME", 92, 15, 1), "13:45:30.5", "0000-01-01T13:45:30.5+08:00"},
      {Column("TZ", "TIMESTAMP WITH TIME ZONE", 93, 32, 6), "2024-03-05 13:45:30 +05:30",
       "2024-03-05T13:45:30+05:30"},
      {Column("IYM", "INTERVAL YEAR TO MONTH", 107),
       {{"year", 1}, {"month", 2}}, "INTERVAL '01-02' YEAR(2) TO MONTH"},
      {Column("IDS", "INTERVAL DAY TO SECOND", 110, 0, 6),
       {{"neg", true}, {"day", 1}, {"hour", 2}, {"minute", 3}, {"second", 4}, {"fraction", 500000}},
       "INTERVAL -'01 02:03:04.500000' DAY(2) TO SECOND(6)"},
      {Column("S", "VARCHAR2", 12, 10), "中文😀", "中文😀"},
      {Column("BIN", "VARBINARY", -3, 4), {{"hex", "41ff42"}}, "A\xEF\xBF\xBD" "B"},
      {Column("CL", "CLOB", -1), {{"repeat", "x"}, {"count", 3 << 20}}, lob.c_str()},
  };
  json columns = json::array(), row = json::array(), nulls = json::array();
  // Builds the columns and both rows in one pass, so index i means the same case in the script, in
  // the file and in the checks below.
  for (const Case& c : cases) {
    columns.push_back(c.column);
    row.push_back(c.value);
    nulls.push_back(nullptr);
  }
  const json script = {{"statements", {Query("select kinds", columns, {row, nulls})}}};
  // POSIX counts TZ offsets westward, so XYZ-8 means UTC+8. That is where the +08:00 comes from in
  // the expected texts of values without an offset; the TZ column keeps its own +05:30.
  const testing::ProcessResult run =
      Run(script, Copy("select kinds", "kinds.parquet"), "user=u password=p host=h port=1 database=S",
          {}, {"TZ=XYZ-8"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json read = testing::ReadWithDuckDb(dir_.File("kinds.parquet"));
  ASSERT_FALSE(read.is_null());
  ASSERT_EQ(read["rows"].size(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = cases[i].column["name"];
    SCOPED_TRACE(name);
    const json& got = read["rows"][0][i];
    // dump() would put quotes around a string, so strings are taken directly and only other JSON
    // values, such as numbers, are dumped.
    const std::string text = got.is_string() ? got.get<std::string>() : got.dump();
    // Texts longer than 100 bytes are compared by length alone. This keeps a failure from printing
    // megabytes, but it also means that the CLOB's content is not compared here.
    EXPECT_EQ(text.size() > 100 ? std::to_string(text.size()) : text,
              std::strlen(cases[i].text) > 100 ? std::to_string(std::strlen(cases[i].text))
                                               : cases[i].text);
    EXPECT_TRUE(read["rows"][1][i].is_null());
  }
}

// --exact-types: each DM type in its exact Parquet type, with its edge values
// in two rows and NULL in a third. The machine sits at UTC+8, which only the
// zoned column without an offset of its own may see.
TEST_F(DmEndToEndTest, ExactTypesKeepEveryDmValue) {
  // first and second are the values the driver delivers. DuckDB evaluates expression over the
  // written file, and the results must equal first_text and second_text.
  struct Case {
    json column;
    json first, second;
    const char* duckdb_type;
    const char* expression;  // the value as DuckDB text
    const char* first_text;
    const char* second_text;
  };
  // Makes "00FF" and 3000 more digits, 1502 bytes in all. Since 7 and 16 share no factor, each run
  // of 16 digits holds every hex digit once, and i / 16 shifts the next run by one: digit 0 is
  // '0', digit 1 is '7' and digit 16 is '1'. A lost or moved piece of the value would therefore
  // show. The string must outlive the cases, which point into it.
  const std::string blob_hex = [] {
    std::string hex = "00FF";
    for (int i = 0; i < 3000; ++i) hex += "0123456789ABCDEF"[(i * 7 + i / 16) % 16];
    return hex;
  }();
  // TZ uses its own offset: 13:45:30 +05:30 is 08:15:30 UTC, or 1709626530 seconds. LTZ has none
  // and takes the machine's: 13:45:30 at UTC+8 is 05:45:30 UTC, or 1709617530, and 08:00:00 on the
  // first day of 1970 is 0. NX declares no precision and holds 42 digits, more than the 38 a
  // DuckDB DECIMAL can take, so it stays text. Empty strings and empty binaries must come back
  // empty, not NULL.
  const Case cases[] = {
      {Column("I8", "TINYINT", -6), -128, 127, "TINYINT", "I8::VARCHAR", "-128", "127"},
      {Column("BYT", "BYTE", -6), -1, 0, "TINYINT", "BYT::VARCHAR", "-1", "0"},
      {Column("I16", "SMALLINT", 5), -32768, 32767, "SMALLINT", "I16::VARCHAR", "-32768",
       "32767"},
      {Column("I32", "INT", 4, 10), -2147483648LL, 2147483647, "INTEGER", "I32::VARCHAR",
       "-2147483648", "2147483647"},
      {Column("I64", "BIGINT", -5, 19), json(-9223372036854775807LL - 1),
       9223372036854775807LL, "BIGINT", "I64::VARCHAR", "-9223372036854775808",
       "9223372036854775807"},
      {Column("B", "BIT", -7), 1, 0, "TINYINT", "B::VARCHAR", "1", "0"},
      {Column("BO", "boolean", -7), 1, 0, "TINYINT", "BO::VARCHAR", "1", "0"},
      {Column("R", "REAL", 7, 24), 1.5, -0.25, "FLOAT", "R::VARCHAR", "1.5", "-0.25"},
      // A double that no 32-bit float holds, where MySQL's FLOAT would fail.
      {Column("F", "FLOAT", 6, 53), 0.1, 1e300, "DOUBLE", "F::VARCHAR", "0.1",
       "1e+300"},
      {Column("D", "DOUBLE", 8, 53), -1.25e-7, 5e-324, "DOUBLE", "D::VARCHAR", "-1.25e-07",
       "5e-324"},
      {Column("DP", "DOUBLE PRECISION", 8, 53), 2.5, -1e21, "DOUBLE", "DP::VARCHAR", "2.5",
       "-1e+21"},
      {Column("N9", "DECIMAL", 3, 9, 2), "-9999999.99", "0.01", "DECIMAL(9,2)",
       "N9::VARCHAR", "-9999999.99", "0.01"},
      {Column("N18", "NUMERIC", 2, 18, 0), "999999999999999999", "-1", "DECIMAL(18,0)",
       "N18::VARCHAR", "999999999999999999", "-1"},
      {Column("N38", "NUMBER", 2, 38, 10), "-9999999999999999999999999999.9999999999",
       "0.0000000001", "DECIMAL(38,10)", "N38::VARCHAR",
       "-9999999999999999999999999999.9999999999", "0.0000000001"},
      {Column("NX", "NUMBER", 2), "12345678901234567890123456789012345678901.5", "-0.5",
       "VARCHAR", "NX", "12345678901234567890123456789012345678901.5", "-0.5"},
      {Column("DT", "DATE", 91), "2024-03-05", "0001-01-01", "DATE", "DT::VARCHAR",
       "2024-03-05", "0001-01-01"},
      {Column("TS", "TIMESTAMP", 93, 26, 6), "2024-03-31 01:59:59.123456",
       "1900-01-01 00:00:00", "TIMESTAMP", "TS::VARCHAR", "2024-03-31 01:59:59.123456",
       "1900-01-01 00:00:00"},
      {Column("DTM", "DATETIME", 93, 26, 6), "9999-12-31 23:59:59.999999",
       "1970-01-01 00:00:00", "TIMESTAMP", "DTM::VARCHAR", "9999-12-31 23:59:59.999999",
       "1970-01-01 00:00:00"},
      {Column("TZ", "TIMESTAMP WITH TIME ZONE", 93, 32, 6), "2024-03-05 13:45:30 +05:30",
       "2024-10-27 02:30:00.5 -01:00", "TIMESTAMP WITH TIME ZONE", "epoch_us(TZ)::VARCHAR",
       "1709626530000000", "1729999800500000"},
      {Column("LTZ", "TIMESTAMP WITH LOCAL TIME ZONE", 93, 26, 6), "2024-03-05 13:45:30",
       "1970-01-01 08:00:00", "TIMESTAMP WITH TIME ZONE", "epoch_us(LTZ)::VARCHAR",
       "1709617530000000", "0"},
      {Column("T", "TIME", 92, 15, 1), "13:45:30.5", "00:00:00", "VARCHAR", "T",
       "13:45:30.5", "00:00:00"},
      {Column("IDS", "INTERVAL DAY TO SECOND", 110, 0, 6),
       {{"neg", true}, {"day", 1}, {"hour", 2}, {"minute", 3}, {"second", 4}, {"fraction", 500000}},
       {{"day", 0}}, "VARCHAR", "IDS", "INTERVAL -'01 02:03:04.500000' DAY(2) TO SECOND(6)",
       "INTERVAL '00 00:00:00.000000' DAY(2) TO SECOND(6)"},
      {Column("BIN", "VARBINARY", -3, 4), {{"hex", "00FF41"}}, {{"hex", ""}}, "BLOB",
       "hex(BIN)", "00FF41", ""},
      {Column("BN", "BINARY", -2, 2), {{"hex", "FF00"}}, {{"hex", "0000"}}, "BLOB", "hex(BN)",
       "FF00", "0000"},
      {Column("BL", "BLOB", -4), {{"hex", blob_hex}}, {{"hex", "80"}}, "BLOB", "hex(BL)",
       blob_hex.c_str(), "80"},
      {Column("IM", "IMAGE", -4), {{"hex", "FFD8FF"}}, {{"hex", "00"}}, "BLOB", "hex(IM)",
       "FFD8FF", "00"},
      {Column("S", "VARCHAR2", 12, 10), "中文😀", "", "VARCHAR", "S", "中文😀", ""},
      {Column("C", "CHAR", 1, 3), "ab ", "xyz", "VARCHAR", "C", "ab ", "xyz"},
      {Column("CL", "CLOB", -1), "long text", "", "VARCHAR", "CL", "long text", ""},
  };
  json columns = json::array(), first = json::array(), second = json::array(),
       nulls = json::array();
  std::string expressions;
  for (const Case& c : cases) {
    columns.push_back(c.column);
    first.push_back(c.first);
    second.push_back(c.second);
    nulls.push_back(nullptr);
    // Joins the expressions into one select list, so result column i belongs to case i. The zoned
    // columns go through epoch_us, whose result does not depend on the time zone DuckDB would
    // print them in.
    expressions += std::string(expressions.empty() ? "" : ", ") + c.expression;
  }
  const json script = {
      {"statements", {Query("select exact", columns, {first, second, nulls})}}};
  const testing::ProcessResult run =
      Run(script, Copy("select exact", "exact.parquet"),
          "user=u password=p host=h port=1 database=S", {"--exact-types"}, {"TZ=XYZ-8"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // This read serves only for the column types; the values come from the query below, as text.
  const json read = testing::ReadWithDuckDb(dir_.File("exact.parquet"));
  ASSERT_FALSE(read.is_null());
  const json texts = testing::QueryDuckDb("select " + expressions + " from '" +
                                          dir_.File("exact.parquet") + "'");
  ASSERT_FALSE(texts.is_null());
  ASSERT_EQ(texts["rows"].size(), 3u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].column["name"].get<std::string>());
    EXPECT_EQ(read["columns"][i]["type"], cases[i].duckdb_type);
    EXPECT_EQ(texts["rows"][0][i], cases[i].first_text);
    EXPECT_EQ(texts["rows"][1][i], cases[i].second_text);
    EXPECT_TRUE(texts["rows"][2][i].is_null());
  }
}

// A zero month or day has no calendar date: NULL where the column allows it,
// the end of the run where the server reports it NOT NULL.
TEST_F(DmEndToEndTest, ExactTypesTurnZeroDatesIntoNullOrStop) {
  // Month 0 in D and day 0 in TS are tested in the same row, followed by a valid row that must
  // survive. The rows need json::array: nlohmann/json turns a braced list of two-element lists
  // that start with a string into an object, so these rows would become keys and values.
  const json dates = Query(
      "select dates",
      json::array({Column("D", "DATE", 91), Column("TS", "TIMESTAMP", 93, 26, 6)}),
      json::array({json::array({"2024-00-05", "2024-02-00 10:00:00"}),
                   json::array({"2024-01-05", "2024-02-01 10:00:00"})}));
  // The last argument 0 reports the column as NOT NULL. The first row is valid, so the error has
  // to name row 2, counted from one.
  const json required = Query("select required", json::array({Column("D", "DATE", 91, 0, 0, 0)}),
                              {{"2024-01-01"}, {"0000-00-00"}});
  const json script = {{"statements", {dates, required}}};
  const testing::ProcessResult run = Run(script, Copy("select dates", "dates.parquet"),
                                         "user=u password=p host=h port=1 database=S",
                                         {"--exact-types"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json read = testing::QueryDuckDb("select D::VARCHAR, TS::VARCHAR from '" +
                                         dir_.File("dates.parquet") + "'");
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"],
            json::parse(R"([[null, null], ["2024-01-05", "2024-02-01 10:00:00"]])"));

  const testing::ProcessResult stopped =
      Run(script, Copy("select required", "required.parquet"),
          "user=u password=p host=h port=1 database=S", {"--exact-types"});
  EXPECT_EQ(stopped.exit_status, 2);
  const std::string panic =
      "panic: column \"D\", row 2: a zero date (month or day 0) has no exact value, and the "
      "database reports the column as NOT NULL\n";
  // Only the start of stderr is compared, so output after the message does not matter.
  EXPECT_EQ(stopped.err.substr(0, panic.size()), panic) << stopped.err;
}

TEST_F(DmEndToEndTest, SchemaStatementPingAndCopiesShareOnePooledConnection) {
  // The rows {1} and {2} are one-element arrays, one for each row of the single column.
  const json select = Query("select a", json::array({Column("A", "INT", 4, 10, 0, 0)}), {{1}, {2}});
  // Enough rows for several blocks of the row-array cursor.
  json many = json::array();
  for (int i = 1; i <= 2500; ++i) many.push_back({i});
  const json second = Query("select b", json::array({Column("A", "INT", 4, 10, 0, 0)}), many);
  const json script = {{"statements", {select, second}}};
  // One command carries three copies separated by semicolons, and the last repeats the first query
  // after the large result has been read.
  const testing::ProcessResult run =
      Run(script, Copy("select a", "a.parquet") + ";" + Copy("select b", "b.parquet") + ";" +
                      Copy("select a", "c.parquet"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The number before each line is the connection. It is 1 throughout, and the schema statement
  // and the ping "select 1" appear once although three copies run.
  EXPECT_EQ(Log(), (std::vector<std::string>{"1 connect", "1 exec SET schema \"S\"",
                                              "1 exec select 1", "1 exec select a",
                                              "1 exec select b", "1 exec select a"}));
  // The character set question comes right after login, once.
  const std::string log = RawLog();
  // The newlines on both sides pin the question as a whole line of connection 1, directly before
  // the schema statement.
  EXPECT_NE(log.find("\n1 " + kProbe + "\n1 exec SET schema \"S\"\n"), std::string::npos)
      << log;
  // The first and the last occurrence are at the same place, so the question was asked once.
  EXPECT_EQ(log.find(kProbe), log.rfind(kProbe)) << log;
  const json read = testing::ReadWithDuckDb(dir_.File("c.parquet"));
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"], json::parse(R"([[1],[2]])"));
  const json sums = testing::QueryDuckDb("select count(*)::VARCHAR, sum(A)::VARCHAR from '" +
                                         dir_.File("b.parquet") + "'");
  ASSERT_FALSE(sums.is_null());
  // 1 + 2 + ... + 2500 is 2500 * 2501 / 2 = 3126250. Count and sum together would show a block
  // that was lost or written twice.
  EXPECT_EQ(sums["rows"], json::parse(R"([["2500","3126250"]])"));
}

// Every connection the run opens (for the jobs, or the retry after a lost
// link) selects the descriptor's schema before its first query, and a
// schema that cannot be selected stops the run: a query in the login's
// default schema could read another schema's table of the same name.
TEST_F(DmEndToEndTest, EveryConnectionSelectsTheSchemaOrTheRunStops) {
  const json select = Query("select a", json::array({Column("A", "INT", 4)}), {{1}, {2}});
  // A scripted statement with an error instead of a result: the driver refuses SET schema with
  // this diagnostic.
  const json no_schema = {
      {"sql", "SET schema \"S\""},
      {"error", {{"state", "42000"}, {"native", -2103}, {"message", "[DM]no schema"}}}};
  struct Case {
    const char* name;
    json statements;
    std::string db;
    std::vector<std::string> args;
    int exit_status;
    std::string panic;
  };
  const std::string copies = Copy("select a", "a.parquet") + ";" +
                             Copy("select a", "b.parquet") + ";" +
                             Copy("select a", "c.parquet");
  // json::array: a braced list of one object is that object to clang and
  // an array of it to GCC.
  const Case cases[] = {
      {"three copies on up to three connections",
       json::array({select}),
       "user=u host=h port=1 database=S",
       {"--jobs=3"},
       0,
       ""},
      {"the schema is refused",
       json::array({no_schema, select}),
       "user=u host=h port=1 database=S",
       {"--jobs=3"},
       2,
       "panic: dm: selecting the schema \"S\" of the descriptor's database: Error -2103: "
       "[DM]no schema"},
      {"no database: the login's own schema",
       json::array({select}),
       "user=u host=h port=1",
       {},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the files of the previous case have to go, or the check below that a.parquet
    // does not exist would see the file of an earlier successful case.
    for (const char* file : {"log.txt", "a.parquet", "b.parquet", "c.parquet"}) {
      std::filesystem::remove(dir_.File(file));
    }
    const testing::ProcessResult run =
        Run({{"statements", c.statements}}, copies, c.db, c.args);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    // For a successful case the expected text is empty, so this compares two empty strings and
    // passes.
    EXPECT_EQ(run.err.substr(0, c.panic.size()), c.panic) << run.err;
    const std::vector<std::string> log = Log();
    const bool with_schema = c.db.find("database=") != std::string::npos;
    int connections = 0;
    // Visits each connect line and looks for that connection's first statement. Without a database
    // it checks instead that no line selects a schema.
    for (size_t line_idx = 0; line_idx < log.size(); ++line_idx) {
      if (!log[line_idx].ends_with(" connect")) {
        if (!with_schema) {
          EXPECT_EQ(log[line_idx].find("SET schema"), std::string::npos);
        }
        continue;
      }
      ++connections;
      if (!with_schema) continue;
      // The text before the first space is the connection's number, "2" in "2 connect".
      const std::string number = log[line_idx].substr(0, log[line_idx].find(' '));
      // The connection's first statement selects the schema.
      const auto first = std::find_if(
          log.begin() + line_idx + 1, log.end(),
          [&](const std::string& line) { return line.starts_with(number + " exec"); });
      ASSERT_NE(first, log.end());
      EXPECT_EQ(*first, number + " exec SET schema \"S\"");
    }
    // The number of connections is not fixed, since --jobs=3 is an upper limit and one connection
    // may serve more than one copy.
    EXPECT_GE(connections, 1);
    if (c.exit_status != 0) {
      // After a refused schema the query must not have run on any connection, and no output file
      // may be left.
      for (const std::string& line : log)
        EXPECT_FALSE(line.ends_with("exec select a")) << line;
      EXPECT_FALSE(std::filesystem::exists(dir_.File("a.parquet")));
    }
  }
}

TEST_F(DmEndToEndTest, LoginValuesReachTheDriver) {
  struct Case {
    const char* db;
    const char* connect;
  };
  // A missing user becomes SYSDBA, a missing port 5236, and %41 is decoded to A. In the third case
  // the user ends at the first colon, so "u:x" with "p;q" gives user u and password "x:p;q";
  // braces surround it because a semicolon would end the value. An IPv6 host loses its brackets.
  const Case cases[] = {
      {"password=pw host=h port=1",
       "DRIVER={DM8 ODBC DRIVER};SERVER=h;TCP_PORT=1;UID=SYSDBA;PWD=pw"},
      {"user=u password=a@b:c%41 host=h", "SERVER=h;TCP_PORT=5236;UID=u;PWD=a@b:cA"},
      {"user=u:x password=p;q host=[::1] port=7",
       "SERVER=::1;TCP_PORT=7;UID=u;PWD={x:p;q}"},
      {"user=u password=p host=::1 port=7", "SERVER=::1;TCP_PORT=7;UID=u;PWD=p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    std::filesystem::remove(dir_.File("log.txt"));
    const json script = {{"statements", {Query("select a", json::array({Column("A", "INT", 4)}), {{1}})}}};
    const testing::ProcessResult run = Run(script, Copy("select a", "a.parquet"), c.db);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Uses the raw log, because Log() cuts off the connection string that is checked here.
    EXPECT_NE(RawLog().find(c.connect), std::string::npos) << RawLog();
  }
}

// --timeout reaches the ODBC driver as the connection's request timeout and
// each statement's query timeout, whole seconds rounded up.
TEST_F(DmEndToEndTest, TimeoutReachesTheDriver) {
  const json script = {{"statements", {Query("select a", json::array({Column("A", "INT", 4)}), {{1}})}}};
  const testing::ProcessResult run =
      Run(script, Copy("select a", "a.parquet"), "user=u password=p host=h port=1 database=S",
          {"--timeout=2500ms"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string log = RawLog();
  // 2500 ms is 2.5 seconds and becomes 3. This line carries a dash in place of a connection
  // number.
  EXPECT_NE(log.find("- connection_timeout 3\n"), std::string::npos) << log;
  // Both lines are matched as one text, which shows that the timeout was set directly before the
  // query ran.
  EXPECT_NE(log.find("1 query_timeout 3\n1 exec select a"), std::string::npos) << log;

  // The first run's lines contain "timeout", so they must be gone before the run without the
  // option is checked for that word.
  std::filesystem::remove(dir_.File("log.txt"));
  const testing::ProcessResult plain = Run(script, Copy("select a", "b.parquet"));
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  EXPECT_EQ(RawLog().find("timeout"), std::string::npos) << RawLog();
}

TEST_F(DmEndToEndTest, MalformedConnectionStringFailsBeforeConnecting) {
  const testing::ProcessResult run =
      Run(json::object(), Copy("select a", "a.parquet"), "user=u password=secret host=h port=52a6 database=S");
  EXPECT_EQ(run.exit_status, 2);
  // The message quotes the connection string with the password replaced by xxxxx; the check below
  // makes sure the real one appears nowhere in stderr.
  EXPECT_NE(run.err.find(R"(panic: parse "dm://u:xxxxx@h:52a6/S?charset=utf8": invalid port ":52a6" after host)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("secret"), std::string::npos);
  // An empty log means that the driver wrote nothing, so the port was rejected before any
  // connection attempt.
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DmEndToEndTest, NonQueryRunsThenStopsWith9005AndCreatesNoFile) {
  // no_result makes the statement succeed without a result set, which is what leads to error 9005.
  const json script = {{"statements", {{{"sql", "DELETE FROM t"}, {"no_result", true}}}}};
  const testing::ProcessResult run = Run(script, Copy("DELETE FROM t", "x.parquet"));
  EXPECT_EQ(run.exit_status, 2);
  // The text is Chinese because no setting here chooses another language.
  EXPECT_NE(run.err.find("panic: Error 9005: 非查询SQL语句\nstack info:\n"), std::string::npos)
      << run.err;
  // The statement does reach the server before the run stops, so error 9005 does not mean that it
  // had no effect.
  EXPECT_EQ(Log().back(), "1 exec DELETE FROM t");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x.parquet")));
}

TEST_F(DmEndToEndTest, ConnectFailureShowsTheDriverDiagnostic) {
  // The native code becomes the error number and the state is added in parentheses after the
  // message.
  const json script = {{"connect_error",
                        {{"state", "08001"}, {"native", -70019}, {"message", "[DM]Network error"}}}};
  const testing::ProcessResult run = Run(script, Copy("select a", "a.parquet"));
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("panic: Error -70019: [DM]Network error (SQLSTATE 08001)\nstack info:\n"),
            std::string::npos)
      << run.err;
}

TEST_F(DmEndToEndTest, DroppedConnections) {
  // The diagnostic for a lost link. Its own text does not have to show up: the run reports it as
  // "driver: bad connection".
  const json link_down = {{"state", "08S01"}, {"native", -70045}, {"message", "link down"}};
  const json select = Query("select a", json::array({Column("A", "INT", 4)}), {{1}, {2}, {3}});
  struct Case {
    const char* name;
    json statements;
    int exit_status;
    std::vector<std::string> log;
  };
  // Here the statement is accepted, but reading fails before the first row, as fail_after is 0.
  json fetch_fails = select;
  fetch_fails["fail_after"] = 0;
  fetch_fails["fetch_error"] = link_down;
  // A query whose send fails is tried three times in all, each time on a new connection that
  // selects the schema again but does not repeat the ping. With times set to 1 the error is used
  // up by the first attempt, and the second gets the rows. A failure while fetching or during the
  // ping ends the run without another connection.
  const Case cases[] = {
      {"every send fails",
       {{{"sql", "select a"}, {"error", link_down}}},
       2,
       {"1 connect", "1 exec SET schema \"S\"", "1 exec select 1", "1 exec select a",
        "2 connect", "2 exec SET schema \"S\"", "2 exec select a", "3 connect",
        "3 exec SET schema \"S\"", "3 exec select a"}},
      {"one send fails, the retry succeeds",
       {{{"sql", "select a"}, {"error", link_down}, {"times", 1}}, select},
       0,
       {"1 connect", "1 exec SET schema \"S\"", "1 exec select 1", "1 exec select a",
        "2 connect", "2 exec SET schema \"S\"", "2 exec select a"}},
      {"fetch fails", json::array({fetch_fails}), 2,
       {"1 connect", "1 exec SET schema \"S\"", "1 exec select 1", "1 exec select a"}},
      {"ping fails", {{{"sql", "select 1"}, {"error", link_down}}}, 2,
       {"1 connect", "1 exec SET schema \"S\"", "1 exec select 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.File("log.txt"));
    const testing::ProcessResult run =
        Run({{"statements", c.statements}}, Copy("select a", "a.parquet"));
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    if (c.exit_status != 0) {
      EXPECT_NE(run.err.find("panic: driver: bad connection\n"), std::string::npos) << run.err;
    }
    // Compares the whole log, so an extra or missing attempt fails the test even if the exit
    // status is right.
    EXPECT_EQ(Log(), c.log);
  }
}

TEST_F(DmEndToEndTest, FailuresWhileReadingRows) {
  struct Case {
    const char* name;
    json statement;
    const char* message;
  };
  json mid_result = Query("select a", json::array({Column("A", "INT", 4)}), {{1}, {2}});
  // One of the two rows is delivered before the error, so the run has to stop although it has
  // already received data.
  mid_result["fail_after"] = 1;
  mid_result["fetch_error"] = {{"state", "HY000"}, {"native", -6407}, {"message", "lost rows"}};
  // The column itself is described normally, but asking for its type name fails; the message then
  // has to say which column it was.
  json nameless = Column("B", "INT", 4);
  nameless["type_name_error"] = {{"state", "HY000"}, {"native", -70001}, {"message", "no type"}};
  // These errors have state HY000 and not a lost link, so the driver's own number and text are
  // shown. The Scan message counts columns from zero, which makes OBJ, the second column, index 1.
  const Case cases[] = {
      {"type name unavailable", Query("select a", {Column("A", "INT", 4), nameless}, {{1, 2}}),
       "panic: Error -70001: no type (SQLSTATE HY000) (type name of column B)\nstack info:\n"},
      {"error in mid-result", mid_result,
       "panic: Error -6407: lost rows (SQLSTATE HY000)\nstack info:\n"},
      {"structured value",
       Query("select a", {Column("ID", "INT", 4), Column("OBJ", "CLASS", -4, 0, 5)},
             {{1, nullptr}, {2, {{"hex", "00"}}}}),
       "panic: sql: Scan error on column index 1, name \"OBJ\": unsupported Scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ProcessResult run =
        Run({{"statements", {c.statement}}}, Copy("select a", "a.parquet"));
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(DmEndToEndTest, DmHomeNamesTheClientLibrary) {
  const std::string home = dir_.File("dmhome");
  std::filesystem::create_directories(home + "/bin");
  // The link gives the fake driver the file name and place at which the client library is looked
  // for below the home directory.
  std::filesystem::create_symlink(kFakeDriver, home + "/bin/libdodbc.so");
  // Truncates the file written by SetUp. The driver's name can no longer be resolved, so the run
  // succeeds only if the library is found through --DM_HOME.
  std::ofstream(dir_.File("odbcinst.ini")) << "";  // no registered driver
  const json script = {{"statements", {Query("select a", json::array({Column("A", "VARCHAR", 12, 5)}), {{"x"}})}}};
  const testing::ProcessResult run =
      Run(script, Copy("select a", "a.parquet"), "user=u password=p host=h port=1 database=S",
          {"--DM_HOME=" + home});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The DRIVER value is now the path of the library instead of a registered name.
  EXPECT_NE(RawLog().find("DRIVER={" + home + "/bin/libdodbc.so}"), std::string::npos) << RawLog();
  const json read = testing::ReadWithDuckDb(dir_.File("a.parquet"));
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"], json::parse(R"([["x"]])"));
}

}  // namespace
}  // namespace rowhaul::dm
