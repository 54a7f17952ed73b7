// Values whose delivery depends on what the DM backend asks of the ODBC
// driver: statement scanning, unsigned integers, interval precisions, zoned
// and BC date-times. Runs against the scripted fake driver, which keeps to
// the ODBC rules where they matter (defaults for unset precisions, escape
// rewriting unless scanning is off), and reads the files back with DuckDB.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <nlohmann/json.hpp>

#include "tests/dm/fake_dm_session.h"
#include "tests/support/duckdb_reader.h"

namespace rowhaul::dm {
namespace {

using nlohmann::json;
using testing::FakeColumn;
using testing::FakeQuery;

TEST(DmOdbcValuesTest, StatementTextReachesTheDriverUnscanned) {
  testing::FakeDmSession session;
  const std::string query = "select {fn UCASE('a')} AS A, {d '2024-01-02'} AS D";
  const json script =
      FakeQuery(query, json::array({FakeColumn("A", "VARCHAR", 12, 5)}), json::array({json::array({"A"})}));
  const testing::ProcessResult run = session.Run(script, session.Copy(query, "a.parquet"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> executed = session.Executed();
  ASSERT_FALSE(executed.empty());
  EXPECT_EQ(executed.back(), query);
  const json read = testing::ReadWithDuckDb(session.File("a.parquet"));
  ASSERT_FALSE(read.is_null());
  EXPECT_EQ(read["rows"], json::parse(R"([["A"]])"));
}

json Interval(std::initializer_list<std::pair<const char*, unsigned>> fields) {
  json value = json::object();
  for (const auto& [field, number] : fields) value[field] = number;
  return value;
}

// Each value once through bound row arrays and once through SQLGetData (a
// large-object column in the result switches the backend to it).
TEST(DmOdbcValuesTest, ValuesNeedingTheRightRequestOfTheDriver) {
  struct Case {
    json column;
    json value;
    const char* text;  // as DuckDB reads it back
  };
  json day5 = FakeColumn("DAY5", "INTERVAL DAY", 103);
  day5["leading"] = 5;
  json unsigned64 = FakeColumn("U64", "UBIGINT", -5, 20);
  unsigned64["unsigned"] = true;
  json unsigned32 = FakeColumn("U32", "UINT", 4, 10);
  unsigned32["unsigned"] = true;
  const Case cases[] = {
      {unsigned64, "18446744073709551615", "18446744073709551615"},
      {unsigned32, 4294967295u, "4294967295"},
      {FakeColumn("SIGNED", "BIGINT_", -5, 19), -1, "-1"},
      {day5, Interval({{"day", 12345}}), "INTERVAL '12345' DAY(5)"},
      {FakeColumn("DS3", "INTERVAL DAY TO SECOND", 110, 0, 3),
       Interval({{"day", 1}, {"hour", 2}, {"minute", 3}, {"second", 4}, {"fraction", 123000}}),
       "INTERVAL '01 02:03:04.123' DAY(2) TO SECOND(3)"},
      {FakeColumn("S0", "INTERVAL MINUTE TO SECOND", 113, 0, 0),
       Interval({{"minute", 7}, {"second", 9}, {"fraction", 999999}}),
       "INTERVAL '07:09' MINUTE(2) TO SECOND(0)"},
      {FakeColumn("BC", "DATE_", 91), "-44-03-15", "-0044-03-15T00:00:00Z"},
      {FakeColumn("TZ95", "TIMESTAMP", 95, 32, 6), "2024-03-05 13:45:30 +05:30",
       "2024-03-05T13:45:30+05:30"},
      {FakeColumn("LTZ", "timestamp with local time zone", 93, 32, 6),
       "2024-03-05 13:45:30 -03:00", "2024-03-05T13:45:30-03:00"},
  };
  json columns = json::array(), row = json::array();
  for (const Case& c : cases) {
    columns.push_back(c.column);
    row.push_back(c.value);
  }
  for (const bool with_large_object : {false, true}) {
    SCOPED_TRACE(with_large_object ? "read with SQLGetData" : "read in bound row arrays");
    testing::FakeDmSession session;
    json all_columns = columns, all_row = row;
    if (with_large_object) {
      all_columns.push_back(FakeColumn("CL", "CLOB", -1));
      all_row.push_back("lob");
    }
    const json script = FakeQuery("select v", all_columns, json::array({all_row}));
    const testing::ProcessResult run =
        session.Run(script, session.Copy("select v", "v.parquet"), {"TZ=UTC0"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const json read = testing::ReadWithDuckDb(session.File("v.parquet"));
    ASSERT_FALSE(read.is_null());
    ASSERT_EQ(read["rows"].size(), 1u);
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].column["name"].get<std::string>());
      const json& got = read["rows"][0][i];
      EXPECT_EQ(got.is_string() ? got.get<std::string>() : got.dump(), cases[i].text);
    }
  }
}

json Repeat(const std::string& unit, int count) { return {{"repeat", unit}, {"count", count}}; }

std::string Repeated(const std::string& unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// Values of a large-object column come in pieces of SQLGetData while the
// columns beside it stay bound, or everything comes through SQLGetData when
// the driver allows it only after the last bound column. The fake driver
// refuses SQLGetData where ODBC forbids it without an extension.
TEST(DmOdbcValuesTest, LargeObjectsBesideBoundColumns) {
  // 40000 emoji are 80000 UTF-16 units: more than one piece, and a piece
  // boundary splits a surrogate pair.
  const std::string emoji = Repeated("\xF0\x9F\x98\x80", 40000);
  const json rows = json::array({
      json::array({1, "short", Repeat("\xF0\x9F\x98\x80", 40000), {{"hex", Repeated("ff00", 50000)}}}),
      json::array({2, nullptr, nullptr, nullptr}),
      json::array({nullptr, "", "", {{"hex", ""}}}),
      json::array({4, "x", "lob", {{"hex", "00ff"}}}),
  });
  const json columns = json::array({FakeColumn("ID", "INT", 4), FakeColumn("S", "VARCHAR", 12, 10),
                                    FakeColumn("CL", "CLOB", -1), FakeColumn("BL", "BLOB", -4)});
  struct Case {
    const char* name;
    unsigned extensions;
    std::vector<size_t> order;  // script columns in result order
  };
  const Case cases[] = {
      {"large objects last, no extensions", 0, {0, 1, 2, 3}},
      {"large objects first, SQLGetData on any column", SQL_GD_ANY_COLUMN, {2, 0, 3, 1}},
      {"large objects first, no extensions: all through SQLGetData", 0, {2, 0, 3, 1}},
  };
  const json expected = json::array({
      json::array({"1", "short", emoji, Repeated(std::string("\xEF\xBF\xBD\0", 4), 50000)}),
      json::array({"2", nullptr, nullptr, nullptr}),
      json::array({nullptr, "", "", ""}),
      json::array({"4", "x", "lob", std::string("\0\xEF\xBF\xBD", 4)}),
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json ordered_columns = json::array(), ordered_rows = json::array();
    for (size_t i : c.order) ordered_columns.push_back(columns[i]);
    for (const json& row : rows) {
      json ordered = json::array();
      for (size_t i : c.order) ordered.push_back(row[i]);
      ordered_rows.push_back(ordered);
    }
    json script = FakeQuery("select v", ordered_columns, ordered_rows);
    script["getdata_extensions"] = c.extensions;
    testing::FakeDmSession session;
    const testing::ProcessResult run = session.Run(script, session.Copy("select v", "v.parquet"));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const json read = testing::ReadWithDuckDb(session.File("v.parquet"));
    ASSERT_FALSE(read.is_null());
    ASSERT_EQ(read["rows"].size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
      for (size_t k = 0; k < c.order.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "row " << r << ", column " << columns[c.order[k]]["name"]);
        json got = read["rows"][r][k];
        if (got.is_number()) got = got.dump();
        EXPECT_TRUE(got == expected[r][c.order[k]]) << got.dump().substr(0, 80);
      }
    }
  }
}

// Character data comes as UTF-8 (SQL_C_CHAR, without conversions) only from
// a driver whose narrow text is UTF-8; any other driver's is read as UTF-16,
// so that no text is read in the wrong character set. The values are the same
// either way, in bound columns and in large objects read in pieces.
TEST(DmOdbcValuesTest, CharacterDataAsUtf8OnlyWhereTheDriverGivesIt) {
  struct Case {
    const char* name;
    const char* narrow_encoding;
    bool probe_answered;
    int c_type;  // for the character columns
  };
  const Case cases[] = {
      {"narrow text in UTF-8", "utf-8", true, SQL_C_CHAR},
      {"narrow text in Latin-1", "latin1", true, SQL_C_WCHAR},
      {"a driver that cannot answer the question", "utf-8", false, SQL_C_WCHAR},
  };
  const json columns = json::array({FakeColumn("VC", "VARCHAR", 12, 12),
                                    FakeColumn("DE", "DECIMAL", 3, 10, 2),
                                    FakeColumn("TM", "TIME", 92, 12, 1),
                                    FakeColumn("CL", "CLOB", -1)});
  const std::string emoji = Repeated("\xF0\x9F\x98\x80", 40000);
  const json rows = json::array({json::array({"héllo 中文😀", "12.50", "13:45:30.5", Repeat("\xF0\x9F\x98\x80", 40000)}),
                                 json::array({nullptr, nullptr, nullptr, nullptr}),
                                 json::array({"é", "-0.05", "00:00:00", "ü"})});
  // DECIMAL columns are DOUBLE in the default files.
  const json expected = json::array({json::array({"héllo 中文😀", 12.5, "0000-01-01T13:45:30.5Z", emoji}),
                                     json::array({nullptr, nullptr, nullptr, nullptr}),
                                     json::array({"é", -0.05, "0000-01-01T00:00:00Z", "ü"})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json script = FakeQuery("select v", columns, rows);
    if (c.probe_answered) script["statements"].push_back(testing::NarrowTextProbeAnswer());
    script["narrow_encoding"] = c.narrow_encoding;
    script["log_binds"] = true;
    testing::FakeDmSession session;
    const testing::ProcessResult run =
        session.Run(script, session.Copy("select v", "v.parquet"), {"TZ=UTC0"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const json read = testing::ReadWithDuckDb(session.File("v.parquet"));
    ASSERT_FALSE(read.is_null());
    EXPECT_TRUE(read["rows"] == expected) << read["rows"].dump().substr(0, 200);
    const std::string log = session.RawLog();
    for (const std::string call : {"bind 1 ", "bind 2 ", "bind 3 ", "get 4 "}) {
      EXPECT_NE(log.find(call + std::to_string(c.c_type) + "\n"), std::string::npos)
          << call << "\n" << log;
    }
  }
}

// "v" and the number: the text of row `i`.
std::string Label(int i) {
  std::string label(1, 'v');
  label += std::to_string(i);
  return label;
}

// A result larger than one block of the row-array cursor ends in a short
// block; a fetch error inside a later block stops the run with its text.
TEST(DmOdbcValuesTest, ResultsSpanningSeveralBlocks) {
  constexpr int kRows = 2500;  // blocks of 1024 rows: two full, one short
  json rows = json::array();
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(json::array({i, i % 7 == 0 ? json(nullptr) : json(Label(i))}));
  }
  const json columns =
      json::array({FakeColumn("ID", "BIGINT", -5, 19), FakeColumn("S", "VARCHAR", 12, 8)});
  {
    SCOPED_TRACE("whole result");
    testing::FakeDmSession session;
    const testing::ProcessResult run =
        session.Run(FakeQuery("select v", columns, rows), session.Copy("select v", "v.parquet"));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const json read = testing::ReadWithDuckDb(session.File("v.parquet"));
    ASSERT_FALSE(read.is_null());
    ASSERT_EQ(read["rows"].size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
      const json& row = read["rows"][i];
      ASSERT_EQ(row[0], std::to_string(i)) << "row " << i;
      ASSERT_EQ(row[1], i % 7 == 0 ? json(nullptr) : json(Label(i))) << "row " << i;
    }
  }
  struct Failure {
    const char* name;
    json rows;
    int fail_after;
    const char* message;
  };
  json too_long = rows;
  too_long[1500][1] = "longer than eight";
  const Failure failures[] = {
      {"fetch error in the second block", rows, 1500,
       "panic: Error -6407: lost rows (SQLSTATE HY000)"},
      {"value longer than its column", too_long, -1, "(column S)"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    json script = FakeQuery("select v", columns, f.rows);
    script["statements"][0]["fail_after"] = f.fail_after;
    script["statements"][0]["fetch_error"] = {
        {"state", "HY000"}, {"native", -6407}, {"message", "lost rows"}};
    testing::FakeDmSession session;
    const testing::ProcessResult run = session.Run(script, session.Copy("select v", "v.parquet"));
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace rowhaul::dm
