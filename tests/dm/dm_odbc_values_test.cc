// Values whose delivery depends on what the DM backend asks of the ODBC
// driver: statement scanning, unsigned integers, interval precisions, zoned
// and BC date-times. Runs against the scripted fake driver, which keeps to
// the ODBC rules where they matter (defaults for unset precisions, escape
// rewriting unless scanning is off), and reads the files back with DuckDB.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rowhaul::dm
