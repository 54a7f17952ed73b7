// What the DM backend delivers for exactly typed files (native values) next
// to the default forms, read through the sql driver interface from the
// scripted fake driver in this process.
#include "backends/dm/dm_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "backends/dm/dm_driver.h"
#include "sql/driver_registry.h"
#include "tests/dm/fake_dm_session.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::dm {
namespace {

using nlohmann::json;
using sql::Value;
using testing::FakeColumn;

// Only the field that fits `kind` is compared, so the entries below fill the others with "" and 0
// merely to reach the one they need.
struct Expected {
  Value::Kind kind;
  std::string text;          // kText, kBytes
  int64_t number = 0;        // kInt
  sql::TimePoint time = {};  // kTime
};

// Compares the written fields and the offset, not the instant: 13:45 at offset 330 and 08:15 at
// offset 0 are the same moment but count as different here.
bool Same(const sql::TimePoint& a, const sql::TimePoint& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.nanosecond == b.nanosecond &&
         a.offset_minutes == b.offset_minutes;
}

// Reads one scripted result twice, with native values off and on, over a new connector each time.
// The columns, the rows and both expectation lists share one index order, so a new column needs an
// entry at the same position in all four.
TEST(DmRowsTest, NativeValuesAndColumnSizes) {
  testing::TempDir dir;
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the driver manager opens it.
  std::ofstream(dir.File("odbcinst.ini"))
      << "[DM8 ODBC DRIVER]\nDriver=" << FAKE_DM_ODBC_PATH << "\n";
  std::ofstream(dir.File("odbc.ini")) << "";
  json time_zoned = FakeColumn("TZ", "TIME WITH TIME ZONE", 94, 18, 0);
  const json columns = json::array({
      FakeColumn("DEC", "DECIMAL", 3, 20, 4), FakeColumn("TM", "TIME", 92, 12, 3),
      FakeColumn("DA", "DATE", 91, 10), FakeColumn("TS", "TIMESTAMP", 93, 26, 6),
      FakeColumn("TSZ", "TIMESTAMP WITH TIME ZONE", 95, 32, 6), time_zoned,
      FakeColumn("BIN", "VARBINARY", -3, 4), FakeColumn("I", "INT", 4, 10),
      FakeColumn("VC", "VARCHAR", 12, 20)});
  const json rows = json::array({
      json::array({"12.5000", "13:45:30.500", "0000-00-00", "2024-03-05 13:45:30.123456",
                   "2024-03-05 13:45:30 +05:30", "13:45:30 +05:30", {{"hex", "00ff"}}, -7, "x"}),
      json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr}),
  });
  std::ofstream(dir.File("script.json"))
      << testing::FakeQuery("select v", columns, rows).dump();
  // The driver manager and the fake driver run in this process and take their settings from its
  // environment, so these must be set before the first connection.
  setenv("ODBCSYSINI", dir.path().c_str(), 1);
  setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);
  setenv("FAKE_DM_SCRIPT", dir.File("script.json").c_str(), 1);
  RegisterDmDriver();
  const std::shared_ptr<sql::Driver> driver = sql::LookupDriver("dm");
  ASSERT_NE(driver, nullptr);

  using Kind = Value::Kind;
  // 330 minutes is +05:30 from the text itself; it wins over the 480 of the connection string in
  // both modes.
  const sql::TimePoint zoned{2024, 3, 5, 13, 45, 30, 0, 330};
  // Default forms: 12.5000 loses its trailing zeros, a time without a date is placed on January 1
  // of year 0, and values without an offset of their own take 480 from `timeZone`. The all-zero
  // date becomes January 1 of year 0 as well.
  const std::vector<Expected> defaults = {
      {Kind::kText, "12.5"},
      {Kind::kTime, "", 0, {0, 1, 1, 13, 45, 30, 500000000, 480}},
      {Kind::kTime, "", 0, {0, 1, 1, 0, 0, 0, 0, 480}},
      {Kind::kTime, "", 0, {2024, 3, 5, 13, 45, 30, 123456000, 480}},
      {Kind::kTime, "", 0, zoned},
      {Kind::kTime, "", 0, {0, 1, 1, 13, 45, 30, 0, 330}},
      {Kind::kBytes, std::string("\0\xff", 2)},
      {Kind::kInt, "", -7},
      {Kind::kText, "x"},
  };
  // Native forms keep what the column holds: the decimal and both time-of-day texts stay as the
  // driver wrote them, the zero date keeps month and day 0, and a timestamp without a zone has
  // offset 0 instead of 480.
  const std::vector<Expected> natives = {
      {Kind::kText, "12.5000"},
      {Kind::kText, "13:45:30.500"},
      {Kind::kTime, "", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {Kind::kTime, "", 0, {2024, 3, 5, 13, 45, 30, 123456000, 0}},
      {Kind::kTime, "", 0, zoned},
      {Kind::kText, "13:45:30 +05:30"},
      {Kind::kBytes, std::string("\0\xff", 2)},
      {Kind::kInt, "", -7},
      {Kind::kText, "x"},
  };
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "native values" : "default values");
    sql::OpenOptions options;
    options.native_values = native;
    auto connector = driver->OpenConnector("dm://u:p@h:1/S?timeZone=480", options);
    ASSERT_TRUE(connector.ok()) << connector.status().message();
    auto conn = (*connector)->Connect();
    ASSERT_TRUE(conn.ok()) << conn.status().message();
    auto result = (*conn)->Query("select v");
    ASSERT_TRUE(result.ok()) << result.status().message();
    // A reference into `result`, which therefore has to outlive every use of the rows in this
    // iteration.
    sql::DriverRows& driver_rows = **result;

    const std::vector<sql::ColumnInfo>& info = driver_rows.Columns();
    ASSERT_EQ(info.size(), columns.size());
    // Sizes are the same in both modes. The script's one `size` shows up as precision for DECIMAL
    // and INT but as length for VARBINARY and VARCHAR.
    EXPECT_EQ(info[0].precision, 20);
    EXPECT_EQ(info[0].scale, 4);
    EXPECT_EQ(info[1].scale, 3);
    EXPECT_EQ(info[3].scale, 6);
    EXPECT_EQ(info[6].length, 4);
    EXPECT_EQ(info[7].precision, 10);
    EXPECT_EQ(info[8].length, 20);

    const std::vector<Expected>& expected = native ? natives : defaults;
    // Sized to the column count before the first Next and reused for the second row, so the null
    // check there also shows that the old values were replaced.
    std::vector<Value> values(columns.size());
    ASSERT_TRUE(driver_rows.Next(values));
    for (size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(columns[i]["name"].get<std::string>());
      ASSERT_EQ(values[i].kind, expected[i].kind);
      if (expected[i].kind == Kind::kText || expected[i].kind == Kind::kBytes) {
        EXPECT_EQ(values[i].bytes, expected[i].text);
      } else if (expected[i].kind == Kind::kInt) {
        EXPECT_EQ(values[i].int_value, expected[i].number);
      } else {
        EXPECT_TRUE(Same(values[i].time, expected[i].time))
            << values[i].time.year << "-" << values[i].time.month << "-" << values[i].time.day
            << " " << values[i].time.hour << ":" << values[i].time.minute << " +"
            << values[i].time.offset_minutes;
      }
    }
    ASSERT_TRUE(driver_rows.Next(values));
    for (const Value& value : values) EXPECT_EQ(value.kind, Kind::kNull);
    // False from Next is paired with a look at Error, so that rows cut off by a failure don't pass
    // for a complete result.
    EXPECT_FALSE(driver_rows.Next(values));
    EXPECT_TRUE(driver_rows.Error().ok());
    driver_rows.Close();
  }
}

}  // namespace
}  // namespace rowhaul::dm
