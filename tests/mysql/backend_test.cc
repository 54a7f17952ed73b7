// The backend against a real MariaDB server, through the driver interface.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <thread>

#include "backends/mysql/mysql_driver.h"
#include "sql/driver_registry.h"
#include "tests/support/mariadb_server.h"

namespace rowhaul::mysql {
namespace {

using testing::MariadbClient;
using testing::MariadbDsn;
using testing::MariadbPort;

// Registration has to happen before the lookup. The function-local static runs it once, on the
// first call, however many tests connect; the comma expression only supplies a value to initialise
// it with.
std::shared_ptr<sql::Driver> Driver() {
  static const bool registered = (RegisterMysqlDriver(), true);
  (void)registered;
  return sql::LookupDriver("mysql");
}

// A failure to open the connector and a failed login both come back as the status. The connector
// is destroyed on return, so the connection has to work without it.
Result<std::unique_ptr<sql::DriverConn>> Connect(const std::string& dsn) {
  Result<std::unique_ptr<sql::Connector>> connector = Driver()->OpenConnector(dsn, {});
  if (!connector.ok()) return connector.status();
  return (*connector)->Connect();
}

// A failed login is recorded here but cannot end the test, since ASSERT macros need a void
// function. Callers therefore check for null before they use the connection.
std::unique_ptr<sql::DriverConn> ConnectRoot(const std::string& database = "") {
  Result<std::unique_ptr<sql::DriverConn>> conn =
      Connect(MariadbDsn(MariadbPort(), "root", "", database));
  EXPECT_TRUE(conn.ok()) << conn.status().message();
  return conn.ok() ? std::move(conn).value() : nullptr;
}

// A value as "kind:text", so that rows can be compared after the buffer they
// point into is gone.
std::string Describe(const sql::Value& value) {
  using Kind = sql::Value::Kind;
  // Ample for to_chars, whose shortest form of a double takes at most 24 characters.
  char buffer[64];
  switch (value.kind) {
    case Kind::kNull: return "null";
    case Kind::kBytes: return "b:" + std::string(value.bytes);
    case Kind::kInt: return "i:" + std::to_string(value.int_value);
    case Kind::kUint: return "u:" + std::to_string(value.uint_value);
    // Formatted as a float, not widened first: 0.00001 gives "1e-05", while the same float as a
    // double would print digits such as 9.99999974e-06.
    case Kind::kFloat32: {
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.float32_value).ptr;
      return "f32:" + std::string(buffer, end);
    }
    case Kind::kFloat64: {
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.float64_value).ptr;
      return "f64:" + std::string(buffer, end);
    }
    // A kind no test expects gets a text without a prefix, so it matches none of the wanted
    // values.
    default: return "other";
  }
}

// The error is either that of the query itself, with no columns or rows, or one met while reading,
// with the rows before it kept.
struct Table {
  std::vector<sql::ColumnInfo> columns;
  std::vector<std::vector<std::string>> rows;
  Status error;
};

// Runs a query to its end and copies everything out. Each row is turned into strings before the
// following Next, because the values may point into a buffer that Next reuses.
Table ReadAll(sql::DriverConn& conn, const std::string& query) {
  Table table;
  Result<std::unique_ptr<sql::DriverRows>> rows = conn.Query(query);
  if (!rows.ok()) {
    table.error = rows.status();
    return table;
  }
  table.columns = (*rows)->Columns();
  // Next fills one value per column. A statement without a result set has no columns, so the span
  // is empty.
  std::vector<sql::Value> values(table.columns.size());
  while ((*rows)->Next(values)) {
    auto& row = table.rows.emplace_back();
    for (const auto& value : values) row.push_back(Describe(value));
  }
  // Next returns false both at the end and on failure; only Error tells the two apart.
  table.error = (*rows)->Error();
  (*rows)->Close();
  return table;
}

// Every case becomes one column, c0, c1 and so on, of a single table with two rows: the literals,
// then NULL throughout. One SELECT thus checks type name, nullability, value and NULL for all of
// them.
TEST(MysqlBackendTest, ReportsTypesNullabilityAndValues) {
  // Unsigned types up to INT are expected as signed values ("i:"), since they fit in 64 bits; only
  // BIGINT UNSIGNED needs "u:". Binary values with a NUL need an explicit length, or the string
  // would stop there: "b:" plus three bytes is 5. BIT(12) arrives as big-endian bytes, so
  // b'101000000001', which is 0xA01, is 0A 01.
  const struct {
    const char* type;
    const char* literal;
    const char* type_name;
    std::string value;  // empty: checked separately
  } cases[] = {
      {"TINYINT", "-128", "TINYINT", "i:-128"},
      {"TINYINT UNSIGNED", "255", "UNSIGNED TINYINT", "i:255"},
      {"SMALLINT", "-32768", "SMALLINT", "i:-32768"},
      {"SMALLINT UNSIGNED", "65535", "UNSIGNED SMALLINT", "i:65535"},
      {"MEDIUMINT", "-8388608", "MEDIUMINT", "i:-8388608"},
      {"MEDIUMINT UNSIGNED", "16777215", "UNSIGNED MEDIUMINT", "i:16777215"},
      {"INT", "-2147483648", "INT", "i:-2147483648"},
      {"INT UNSIGNED", "4294967295", "UNSIGNED INT", "i:4294967295"},
      {"INT(5) ZEROFILL", "42", "UNSIGNED INT", "i:42"},
      {"BIGINT", "-9223372036854775808", "BIGINT", "i:-9223372036854775808"},
      {"BIGINT UNSIGNED", "18446744073709551615", "UNSIGNED BIGINT",
       "u:18446744073709551615"},
      {"FLOAT", "0.00001", "FLOAT", "f32:1e-05"},
      {"FLOAT", "-3.4e38", "FLOAT", "f32:-3.4e+38"},
      {"DOUBLE", "1500000", "DOUBLE", "f64:1500000"},
      {"DOUBLE", "-2.2250738585072014e-308", "DOUBLE", "f64:-2.2250738585072014e-308"},
      {"DECIMAL(10,2)", "1234.5", "DECIMAL", "b:1234.50"},
      {"DECIMAL(30,10)", "-0.5", "DECIMAL", "b:-0.5000000000"},
      {"DATE", "'2024-03-05'", "DATE", "b:2024-03-05"},
      {"DATETIME(3)", "'2024-03-05 14:07:09.12'", "DATETIME", "b:2024-03-05 14:07:09.120"},
      {"TIMESTAMP", "'2024-03-05 14:07:09'", "TIMESTAMP", "b:2024-03-05 14:07:09"},
      {"TIME", "'-838:59:59'", "TIME", "b:-838:59:59"},
      {"YEAR", "0", "YEAR", "i:0"},
      {"YEAR", "2024", "YEAR", "i:2024"},
      {"CHAR(3)", "'a\xF0\x9F\x98\x80'", "CHAR", "b:a\xF0\x9F\x98\x80"},
      {"VARCHAR(10)", "'\xC3\xA9\xF0\x9F\x98\x80'", "VARCHAR", "b:\xC3\xA9\xF0\x9F\x98\x80"},
      {"TEXT", "'\xF0\x9F\x98\x80 text'", "TEXT", "b:\xF0\x9F\x98\x80 text"},
      {"TINYTEXT", "'t'", "TEXT", "b:t"},
      {"LONGTEXT", "'l'", "TEXT", "b:l"},
      {"BINARY(3)", "x'00FF80'", "BINARY", std::string("b:\0\xFF\x80", 5)},
      {"VARBINARY(4)", "x'FF00C3'", "VARBINARY", std::string("b:\xFF\0\xC3", 5)},
      {"BLOB", "x'C328'", "BLOB", "b:\xC3("},
      {"BIT(12)", "b'101000000001'", "BIT", "b:\x0A\x01"},
      {"ENUM('a','b')", "'b'", "ENUM", "b:b"},
      {"SET('x','y')", "'x,y'", "SET", "b:x,y"},
      {"JSON", "'{\"a\": [1]}'", "TEXT", "b:{\"a\": [1]}"},
      {"GEOMETRY", "ST_GeomFromText('POINT(1 2)')", "GEOMETRY",
       ""},  // WKB, checked below
  };
  MariadbClient root;
  std::string create = "CREATE TABLE types (";
  std::string insert = "INSERT INTO types VALUES (";
  std::string insert_nulls = "INSERT INTO types VALUES (";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string sep = i == 0 ? "" : ", ";
    // The explicit NULL matters for TIMESTAMP, which depending on the server's settings is NOT
    // NULL by default.
    create += sep + "c" + std::to_string(i) + " " + cases[i].type + " NULL";
    insert += sep + cases[i].literal;
    insert_nulls += sep + "NULL";
  }
  // The extra column is the only one that may not be null, and its values 1 and 2 put the literal
  // row before the NULL row in the SELECT. The utf8mb4 character set is needed for the four-byte
  // characters among the literals.
  create += ", required INT NOT NULL DEFAULT 7) CHARACTER SET utf8mb4";
  // OR REPLACE drops what an earlier run left behind, so the test can be repeated on the same
  // server.
  ASSERT_TRUE(root.Exec({"CREATE OR REPLACE DATABASE bt_types", "USE bt_types",
                         create, insert + ", 1)", insert_nulls + ", 2)"}));

  auto conn = ConnectRoot("bt_types");
  ASSERT_NE(conn, nullptr);
  const Table table = ReadAll(*conn, "SELECT * FROM types ORDER BY required");
  ASSERT_TRUE(table.error.ok()) << table.error.message();
  // These sizes must hold before the loop indexes columns and rows.
  ASSERT_EQ(table.columns.size(), std::size(cases) + 1);
  ASSERT_EQ(table.rows.size(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].type);
    char name[16];
    std::snprintf(name, sizeof name, "c%zu", i);
    EXPECT_EQ(table.columns[i].name, name);
    EXPECT_EQ(table.columns[i].type_name, cases[i].type_name);
    EXPECT_TRUE(table.columns[i].nullable);
    // An empty text marks the GEOMETRY case, whose bytes are compared after the loop.
    if (!cases[i].value.empty()) {
      EXPECT_EQ(table.rows[0][i], cases[i].value);
    }
    EXPECT_EQ(table.rows[1][i], "null");
  }
  // POINT(1 2): SRID 0, little-endian WKB point, x = 1.0, y = 2.0.
  const std::string wkb("b:\0\0\0\0\x01\x01\0\0\0\0\0\0\0\0\0\xF0\x3F\0\0\0\0\0\0\0\x40", 27);
  // The 27 bytes are 2 for "b:", 4 for the SRID, 1 for the byte order, 4 for the geometry type and
  // 16 for the two coordinates. The index assumes that GEOMETRY stays the last case.
  EXPECT_EQ(table.rows[0][std::size(cases) - 1], wkb);
  EXPECT_EQ(table.columns.back().type_name, "INT");
  EXPECT_FALSE(table.columns.back().nullable);
}

// Columns that come from expressions have no table definition behind them, so name and type rest
// on the result set alone. The last two columns ask the server which character set and collation
// the session really has.
TEST(MysqlBackendTest, ReportsExpressionColumns) {
  auto conn = ConnectRoot();
  ASSERT_NE(conn, nullptr);
  const Table table = ReadAll(
      *conn,
      "SELECT NULL AS x, CAST(1500000 AS DOUBLE) AS d, 1 AS `a b`, "
      "@@character_set_client AS cs, @@collation_connection AS co");
  ASSERT_TRUE(table.error.ok()) << table.error.message();
  ASSERT_EQ(table.columns.size(), 5u);
  EXPECT_EQ(table.columns[0].name, "x");
  EXPECT_EQ(table.columns[0].type_name, "NULL");
  EXPECT_TRUE(table.columns[0].nullable);
  EXPECT_EQ(table.columns[1].type_name, "DOUBLE");
  EXPECT_EQ(table.columns[2].name, "a b");
  EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{
                            {"null", "f64:1500000", "i:1", "b:utf8mb4",
                             "b:utf8mb4_general_ci"}}));
}

// All four statements share one connection, so each also shows that the one before it left the
// protocol in step.
TEST(MysqlBackendTest, StatementWithoutResultSetAndQueryErrors) {
  MariadbClient root;
  ASSERT_TRUE(root.Exec({"CREATE OR REPLACE DATABASE bt_stmt",
                         "CREATE TABLE bt_stmt.t (a INT)",
                         "INSERT INTO bt_stmt.t VALUES (1)"}));
  auto conn = ConnectRoot("bt_stmt");
  ASSERT_NE(conn, nullptr);

  const Table update = ReadAll(*conn, "UPDATE t SET a = 2");
  EXPECT_TRUE(update.error.ok()) << update.error.message();
  EXPECT_TRUE(update.columns.empty());
  EXPECT_TRUE(update.rows.empty());

  const Table missing = ReadAll(*conn, "SELECT * FROM nope");
  EXPECT_EQ(missing.error.message(),
            "Error 1146 (42S02): Table 'bt_stmt.nope' doesn't exist");
  // The server refused the statement but the session is intact, so the connection must not be
  // given up.
  EXPECT_FALSE(missing.error.is_bad_connection());

  // An error in mid-result arrives through Next.
  const Table mid = ReadAll(
      *conn, "SELECT IF(seq < 3, seq, (SELECT seq FROM seq_1_to_2)) FROM seq_1_to_5");
  // For seq 1 and 2 the IF returns seq; from 3 on it needs the subquery, which has two rows where
  // one value is wanted.
  EXPECT_EQ(mid.error.message(), "Error 1242 (21000): Subquery returns more than 1 row");

  // Here the server asks the client for the file. The refusal is the driver's own, hence no
  // "Error" number in front of the text.
  const Table local = ReadAll(*conn, "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t");
  EXPECT_EQ(local.error.message(), "local file '/etc/hostname' is not registered");

  // The connection still works after all of these.
  EXPECT_TRUE(conn->IsValid());
  // The value 2 comes from the UPDATE above, and the single row shows that the refused LOAD DATA
  // added nothing.
  EXPECT_EQ(ReadAll(*conn, "SELECT a FROM t").rows,
            (std::vector<std::vector<std::string>>{{"i:2"}}));
}

// VmHWM is the highest resident size the process has reached, in KiB. It does not fall when memory
// is freed, so the difference of two readings is the growth beyond the earlier peak. The number
// parser skips the blanks after the colon and stops before the unit.
long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The first half abandons a large result, the second reads the same one to its end and watches
// memory.
TEST(MysqlBackendTest, StreamsRowsAndDrainsOnEarlyClose) {
  auto conn = ConnectRoot("mysql");
  ASSERT_NE(conn, nullptr);
  const std::string query =
      "SELECT seq, REPEAT('x', 100) AS pad FROM seq_1_to_1000000";

  // Closing after a few rows leaves the connection ready for the next query.
  {
    Result<std::unique_ptr<sql::DriverRows>> rows = conn->Query(query);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    std::vector<sql::Value> values(2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*rows)->Next(values));
    (*rows)->Close();
  }
  // Rows of the abandoned result still in the socket would be taken for the answer to this query
  // if Close did not deal with them.
  EXPECT_EQ(ReadAll(*conn, "SELECT 5").rows,
            (std::vector<std::vector<std::string>>{{"i:5"}}));

  // A million rows of ~110 bytes would need over 100 MiB held whole.
  const long peak_before = PeakRssKib();
  // The baseline is taken after the first half, so memory that half needed does not count against
  // this read.
  Result<std::unique_ptr<sql::DriverRows>> rows = conn->Query(query);
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  std::vector<sql::Value> values(2);
  int64_t count = 0;
  int64_t sum = 0;
  while ((*rows)->Next(values)) {
    ++count;
    sum += static_cast<int64_t>(values[0].uint_value);  // seq is BIGINT UNSIGNED
    // An ASSERT, so that a wrong length stops at the first row and does not report a million
    // failures.
    ASSERT_EQ(values[1].bytes.size(), 100u);
  }
  EXPECT_TRUE((*rows)->Error().ok()) << (*rows)->Error().message();
  (*rows)->Close();
  EXPECT_EQ(count, 1000000);
  // The sum of 1 to n is n(n+1)/2, here 500000500000, which needs 64 bits. Together with the count
  // it shows a row replaced by a repeat of another.
  EXPECT_EQ(sum, int64_t{1000000} * 1000001 / 2);
  // The limit is 32 MiB, in the KiB that PeakRssKib returns.
  EXPECT_LT(PeakRssKib() - peak_before, 32 * 1024);
}

// Creates one account per way of logging in, then connects as each through a DSN, with right and
// wrong passwords.
TEST(MysqlBackendTest, Logins) {
  MariadbClient root;
  // The next check reads an empty answer as "plugin not installed", so it must first be clear that
  // this client gets answers at all.
  ASSERT_FALSE(root.Query("SELECT 1").empty());
  if (root.Query("SELECT 1 FROM information_schema.PLUGINS WHERE PLUGIN_NAME = 'ed25519'")
          .empty()) {
    // Installed only when absent, because installing a plugin a second time is an error.
    ASSERT_TRUE(root.Exec({"INSTALL SONAME 'auth_ed25519'"}));
  }
  ASSERT_TRUE(root.Exec({
      "CREATE OR REPLACE USER 'bt_nopass'@'%'",
      "CREATE OR REPLACE USER 'bt_symbols'@'%' IDENTIFIED BY 'p@ss:w/rd'",
      "CREATE OR REPLACE USER 'bt_native'@'%' IDENTIFIED VIA mysql_native_password "
      "USING PASSWORD('n4tive')",
      "CREATE OR REPLACE USER 'bt_ed'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('3d-secret')",
  }));
  // The password p@ss:w/rd holds the characters that separate the parts of a DSN, so it works only
  // if the DSN is split in the right places.
  const struct {
    const char* user;
    const char* password;
    const char* error;  // null: the login works
  } cases[] = {
      {"bt_nopass", "", nullptr},
      {"bt_symbols", "p@ss:w/rd", nullptr},
      {"bt_native", "n4tive", nullptr},
      {"bt_ed", "3d-secret", nullptr},
      {"bt_symbols", "p@ss:w/rd!",
       "Error 1045 (28000): Access denied for user 'bt_symbols'@'127.0.0.1' "
       "(using password: YES)"},
      {"bt_ed", "wrong",
       "Error 1045 (28000): Access denied for user 'bt_ed'@'127.0.0.1' (using password: YES)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.password);
    Result<std::unique_ptr<sql::DriverConn>> conn =
        Connect(MariadbDsn(MariadbPort(), c.user, c.password, ""));
    if (c.error != nullptr) {
      ASSERT_FALSE(conn.ok());
      EXPECT_EQ(conn.status().message(), c.error);
      continue;
    }
    ASSERT_TRUE(conn.ok()) << conn.status().message();
    EXPECT_TRUE((*conn)->Ping().ok());
    // CURRENT_USER() names the account that matched, with its host pattern %, whereas the access
    // errors above name the client's address.
    EXPECT_EQ(ReadAll(**conn, "SELECT CURRENT_USER()").rows,
              (std::vector<std::vector<std::string>>{{std::string("b:") + c.user + "@%"}}));
  }
}

// A loopback port with nothing listening on it.
int ClosedPort() {
  // The port field is zero, so bind lets the kernel choose a free port and getsockname reads back
  // which one. The socket never listens and is closed before the number is returned.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(MysqlBackendTest, UnreachableServers) {
  const std::string port = std::to_string(ClosedPort());
  // The messages repeat the address as the DSN writes it, even with host or port left empty. Port
  // 99999 is beyond 65535 and is turned down before any connection is tried, so its message has
  // another form.
  const struct {
    std::string dsn;
    std::string error;
  } cases[] = {
      {"root:@tcp(127.0.0.1:" + port + ")/",
       "dial tcp 127.0.0.1:" + port + ": connect: connection refused"},
      {"root:@tcp(127.0.0.1:)/", "dial tcp 127.0.0.1:: connect: connection refused"},
      {"root:@tcp(:)/?charset=utf8", "dial tcp :: connect: connection refused"},
      {"root:@tcp(127.0.0.1:0)/", "dial tcp 127.0.0.1:0: connect: connection refused"},
      {"root:@tcp(127.0.0.1:99999)/", "dial tcp: address 127.0.0.1:99999: invalid port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    Result<std::unique_ptr<sql::DriverConn>> conn = Connect(c.dsn);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.status().message(), c.error);
  }
}

TEST(MysqlBackendTest, EmptyHostIsLocalMachineOverTcp) {
  Result<std::unique_ptr<sql::DriverConn>> conn =
      Connect("root:@tcp(:" + std::to_string(MariadbPort()) + ")/");
  ASSERT_TRUE(conn.ok()) << conn.status().message();
  // A Unix-socket session would show the host without a client port.
  const Table table = ReadAll(**conn, "SELECT HOST FROM information_schema.PROCESSLIST "
                                      "WHERE ID = CONNECTION_ID()");
  ASSERT_EQ(table.rows.size(), 1u);
  // The search starts at 2 to skip the colon in the "b:" that Describe puts in front; the one
  // sought stands between host and client port.
  EXPECT_NE(table.rows[0][0].find(':', 2), std::string::npos) << table.rows[0][0];
}

// A second connection kills the session, and then every way of asking must agree that it is gone:
// the query, IsValid and Ping.
TEST(MysqlBackendTest, ConnectionClosedByServerIsReportedBroken) {
  MariadbClient root;
  auto conn = ConnectRoot();
  ASSERT_NE(conn, nullptr);
  const Table id = ReadAll(*conn, "SELECT CONNECTION_ID()");
  ASSERT_EQ(id.rows.size(), 1u);
  // substr(2) takes off the "i:" or "u:" prefix and leaves the bare id.
  ASSERT_TRUE(root.Exec({"KILL CONNECTION " + id.rows[0][0].substr(2)}));
  // KILL can return before the other session has ended, so the wait gives the server time to close
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Result<std::unique_ptr<sql::DriverRows>> rows = conn->Query("SELECT 1");
  ASSERT_FALSE(rows.ok());
  EXPECT_TRUE(rows.status().is_bad_connection());
  EXPECT_FALSE(conn->IsValid());
  EXPECT_TRUE(conn->Ping().is_bad_connection());
}

// The server ends the session in mid-result (the rowhaul end-to-end tests
// kill a whole server the same way). Over either protocol the rows report
// the broken connection by its code, in the driver's words.
TEST(MysqlBackendTest, ConnectionLostWhileStreaming) {
  for (const bool native_values : {false, true}) {
    SCOPED_TRACE(native_values ? "binary protocol" : "text protocol");
    MariadbClient root;
    // The Connect helper passes default options, so the connector is opened here directly to
    // choose the protocol.
    sql::OpenOptions options;
    options.native_values = native_values;
    Result<std::unique_ptr<sql::Connector>> connector =
        Driver()->OpenConnector(MariadbDsn(MariadbPort(), "root", "", "mysql"), options);
    ASSERT_TRUE(connector.ok()) << connector.status().message();
    Result<std::unique_ptr<sql::DriverConn>> conn = (*connector)->Connect();
    ASSERT_TRUE(conn.ok()) << conn.status().message();
    const Table id = ReadAll(**conn, "SELECT CONNECTION_ID()");
    ASSERT_EQ(id.rows.size(), 1u);
    // A hundred million rows of over 200 bytes are about 20 GB, far more than socket buffers hold,
    // so the server is still sending when the kill arrives.
    Result<std::unique_ptr<sql::DriverRows>> rows =
        (*conn)->Query("SELECT seq, REPEAT('y', 200) FROM seq_1_to_100000000");
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    std::vector<sql::Value> values(2);
    // Reading one row first makes sure the result is under way; this is the row that count starts
    // with.
    ASSERT_TRUE((*rows)->Next(values));
    ASSERT_TRUE(root.Exec({"KILL CONNECTION " + id.rows[0][0].substr(2)}));
    int64_t count = 1;
    while ((*rows)->Next(values)) ++count;
    // Rows already buffered may still arrive after the kill, so only a total below the full result
    // is required.
    EXPECT_LT(count, 100000000);
    EXPECT_TRUE((*rows)->Error().is_bad_connection());
    EXPECT_EQ((*rows)->Error().message(), "invalid connection");
    (*rows)->Close();
    EXPECT_FALSE((*conn)->IsValid());
  }
}

}  // namespace
}  // namespace rowhaul::mysql
