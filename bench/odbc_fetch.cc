// What an ODBC driver itself costs to deliver a result, for comparison with
// a copy through --driver=dm over the same driver: connects with a
// connection string, runs one query and fetches every row, binding integers
// as SQL_C_SBIGINT, floating point as SQL_C_DOUBLE and everything else as
// the driver's bytes (SQL_C_BINARY), in row arrays of about 4 MiB (1 row
// where a column is long, read in pieces), and throws the values away.
//
//   odbc_fetch CONNECTION_STRING QUERY
//
// Prints the number of rows on standard output; exits 1 on any ODBC error.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kArrayBytes = 4 << 20;
constexpr SQLULEN kMaxBoundBytes = 8000;  // longer columns are read piecewise

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

int Fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  std::fprintf(stderr, "odbc_fetch: %s: [%s] %s\n", what, state, message);
  return 1;
}

struct Column {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLLEN width = 0;  // bytes per row; 0 for a long column read with SQLGetData
  std::vector<char> values;
  std::vector<SQLLEN> indicators;
};

Column Describe(SQLHSTMT statement, SQLUSMALLINT number) {
  SQLCHAR name[256];
  SQLSMALLINT name_length = 0;
  SQLSMALLINT sql_type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  SQLDescribeCol(statement, number, name, sizeof name, &name_length, &sql_type, &size,
                 &digits, &nullable);
  Column column;
  switch (sql_type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      column.c_type = SQL_C_SBIGINT;
      column.width = sizeof(SQLBIGINT);
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      column.c_type = SQL_C_DOUBLE;
      column.width = sizeof(double);
      break;
    default: {
      // The driver's own bytes, without a conversion to text.
      SQLLEN octets = 0;
      SQLColAttribute(statement, number, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr,
                      &octets);
      column.c_type = SQL_C_BINARY;
      column.width = octets <= 0 || static_cast<SQLULEN>(octets) > kMaxBoundBytes
                         ? 0
                         : std::max<SQLLEN>(octets, 32);
    }
  }
  return column;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: odbc_fetch CONNECTION_STRING QUERY\n");
    return 2;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &connection);
  std::string connect = argv[1];
  if (!Ok(SQLDriverConnect(connection, nullptr,
                           reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS, nullptr,
                           0, nullptr, SQL_DRIVER_NOPROMPT))) {
    return Fail(SQL_HANDLE_DBC, connection, "connect");
  }
  SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
  SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE,
                 reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
  SQLSetStmtAttr(statement, SQL_ATTR_CONCURRENCY,
                 reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
  std::string query = argv[2];
  if (!Ok(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS))) {
    return Fail(SQL_HANDLE_STMT, statement, "query");
  }
  SQLSMALLINT count = 0;
  SQLNumResultCols(statement, &count);
  std::vector<Column> columns;
  SQLLEN row_bytes = 0;
  bool has_long = false;
  for (SQLUSMALLINT number = 1; number <= count; ++number) {
    columns.push_back(Describe(statement, number));
    row_bytes += columns.back().width;
    has_long |= columns.back().width == 0;
  }
  const SQLULEN rows_per_fetch =
      has_long ? 1 : std::max<SQLULEN>(1, kArrayBytes / std::max<SQLLEN>(row_bytes, 1));
  SQLULEN fetched = 0;
  SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE,
                 reinterpret_cast<SQLPOINTER>(rows_per_fetch), 0);
  SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  for (SQLUSMALLINT number = 1; number <= count; ++number) {
    Column& column = columns[number - 1];
    if (column.width == 0) continue;
    column.values.resize(column.width * rows_per_fetch);
    column.indicators.resize(rows_per_fetch);
    SQLBindCol(statement, number, column.c_type, column.values.data(), column.width,
               column.indicators.data());
  }
  std::vector<char> piece(64 << 10);
  unsigned long long rows = 0;
  while (true) {
    const SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) return Fail(SQL_HANDLE_STMT, statement, "fetch");
    rows += fetched;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
      if (columns[number - 1].width != 0) continue;
      // Each call returns a piece, SQL_SUCCESS_WITH_INFO while more follows.
      SQLLEN length = 0;
      SQLRETURN piece_rc = SQL_SUCCESS;
      do {
        piece_rc = SQLGetData(statement, number, SQL_C_BINARY, piece.data(),
                              static_cast<SQLLEN>(piece.size()), &length);
      } while (piece_rc == SQL_SUCCESS_WITH_INFO);
      if (!Ok(piece_rc) && piece_rc != SQL_NO_DATA) {
        return Fail(SQL_HANDLE_STMT, statement, "read a long column");
      }
    }
  }
  std::printf("%llu\n", rows);
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  SQLDisconnect(connection);
  SQLFreeHandle(SQL_HANDLE_DBC, connection);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
