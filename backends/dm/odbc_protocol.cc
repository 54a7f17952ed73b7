#include "backends/dm/odbc_protocol.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <mutex>

#include "backends/dm/odbc_diagnostics.h"
#include "backends/dm/odbc_result.h"
#include "backends/dm/utf16.h"

namespace rowhaul::dm {
namespace {

// One ODBC environment for the process, made on first use and never freed:
// connections of the pool may outlive any owner we could give it.
SQLHENV Environment(ProtocolError& error) {
  static std::mutex mutex;
  static SQLHENV environment = SQL_NULL_HENV;
  std::lock_guard<std::mutex> lock(mutex);
  if (environment != SQL_NULL_HENV) return environment;
  SQLHENV made = SQL_NULL_HENV;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &made))) {
    error.code = -1;
    error.message = "cannot allocate an ODBC environment";
    return SQL_NULL_HENV;
  }
  if (!OdbcOk(SQLSetEnvAttr(made, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    error = OdbcError(SQL_HANDLE_ENV, made, false);
    SQLFreeHandle(SQL_HANDLE_ENV, made);
    return SQL_NULL_HENV;
  }
  environment = made;
  return environment;
}

std::string AttributeValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

std::string ServerName(std::string_view host) {
  if (host.empty()) return "localhost";
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return std::string(host.substr(1, host.size() - 2));
  }
  return std::string(host);
}

// Whether the driver's narrow character data (SQL_C_CHAR) is UTF-8. The
// client's character set is a setting of its own (the DM client takes the
// machine's, or CHAR_CODE), so the driver is asked for a text beyond ASCII
// once as narrow and once as wide data: only UTF-8 gives the same bytes. A
// driver that cannot run the statement keeps its text read as UTF-16.
bool NarrowTextIsUtf8(SQLHDBC connection) {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement))) return false;
  std::u16string query = u"SELECT '\u4E2D\U0001F600', '\u4E2D\U0001F600'";
  char narrow[64] = {};
  char16_t wide[32] = {};
  SQLLEN narrow_length = 0, wide_length = 0;
  SQLSMALLINT columns = 0;
  const bool read =
      OdbcOk(SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(query.data()),
                            static_cast<SQLINTEGER>(query.size()))) &&
      OdbcOk(SQLNumResultCols(statement, &columns)) && columns == 2 &&
      OdbcOk(SQLFetch(statement)) &&
      OdbcOk(SQLGetData(statement, 1, SQL_C_CHAR, narrow, sizeof narrow, &narrow_length)) &&
      OdbcOk(SQLGetData(statement, 2, SQL_C_WCHAR, wide, sizeof wide, &wide_length));
  SQLFreeStmt(statement, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  if (!read || narrow_length < 0 || narrow_length >= static_cast<SQLLEN>(sizeof narrow) ||
      wide_length < 0 || wide_length >= static_cast<SQLLEN>(sizeof wide)) {
    return false;
  }
  const std::string_view got(narrow, narrow_length);
  const bool beyond_ascii =
      std::any_of(got.begin(), got.end(), [](char c) { return (c & 0x80) != 0; });
  return beyond_ascii &&
         got == Utf16ToUtf8(std::u16string_view(wide, wide_length / sizeof(char16_t)));
}

}  // namespace

std::string OdbcDriverName(std::string_view dm_home) {
  if (dm_home.empty()) return kRegisteredDriverName;
  std::string path(dm_home);
  if (path.back() != '/') path += '/';
  return path + "bin/libdodbc.so";
}

std::string OdbcConnectionString(std::string_view driver, const LoginParams& params) {
  std::string driver_value = "{";
  for (char c : driver) {
    driver_value += c;
    if (c == '}') driver_value += '}';
  }
  driver_value += "}";
  return "DRIVER=" + driver_value + ";SERVER=" + AttributeValue(ServerName(params.host)) +
         ";TCP_PORT=" + std::to_string(params.port) + ";UID=" + AttributeValue(params.user) +
         ";PWD=" + AttributeValue(params.password);
}

OdbcSession::~OdbcSession() { Close(); }

bool OdbcSession::Connect(const LoginParams& params, ProtocolError& error) {
  const SQLHENV environment = Environment(error);
  if (environment == SQL_NULL_HENV) return false;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection_))) {
    error = OdbcError(SQL_HANDLE_ENV, environment, false);
    return false;
  }
  const auto seconds = [](int ms) { return static_cast<SQLULEN>((ms + 999) / 1000); };
  if (params.connect_timeout_ms > 0) {
    SQLSetConnectAttr(connection_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(seconds(params.connect_timeout_ms)), 0);
  }
  query_timeout_seconds_ = params.query_timeout_ms > 0 ? seconds(params.query_timeout_ms) : 0;
  if (params.socket_timeout_ms > 0) {
    SQLSetConnectAttr(connection_, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(seconds(params.socket_timeout_ms)), 0);
  }
  std::u16string text = Utf8ToUtf16(OdbcConnectionString(driver_, params));
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc = SQLDriverConnectW(connection_, nullptr,
                                         reinterpret_cast<SQLWCHAR*>(text.data()),
                                         static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                         &out_length, SQL_DRIVER_NOPROMPT);
  // The string holds the password: do not keep it around.
  std::fill(text.begin(), text.end(), u'\0');
  if (!OdbcOk(rc)) {
    error = OdbcError(SQL_HANDLE_DBC, connection_, false);
    Close();
    return false;
  }
  connected_ = true;
  escape_processing_ = params.escape_processing;
  const SQLULEN auto_commit = params.auto_commit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (!OdbcOk(SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(auto_commit), 0))) {
    error = OdbcError(SQL_HANDLE_DBC, connection_, false);
    Close();
    return false;
  }
  // A driver that does not answer is taken to allow SQLGetData only after
  // the last bound column, which every driver does.
  SQLUINTEGER get_data_extensions = 0;
  if (OdbcOk(SQLGetInfoW(connection_, SQL_GETDATA_EXTENSIONS, &get_data_extensions,
                         sizeof get_data_extensions, nullptr))) {
    facts_.any_column_get_data = (get_data_extensions & SQL_GD_ANY_COLUMN) != 0;
  }
  facts_.narrow_text_is_utf8 = NarrowTextIsUtf8(connection_);
  return true;
}

bool OdbcSession::Execute(std::string_view statement, std::unique_ptr<ProtocolResult>& result,
                          ProtocolError& error) {
  result.reset();
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle))) {
    error = OdbcError(SQL_HANDLE_DBC, connection_, true);
    return false;
  }
  // A read-only, forward-only cursor is what lets a driver stream a result
  // instead of holding it whole; both are ODBC's defaults, which a driver's
  // own settings may change. A driver that refuses keeps its own.
  SQLSetStmtAttr(handle, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY),
                 0);
  SQLSetStmtAttr(handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY),
                 0);
  if (!escape_processing_) {
    // A driver that cannot switch scanning off has no escapes to rewrite, so
    // a refusal here changes nothing.
    SQLSetStmtAttr(handle, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
  }
  if (query_timeout_seconds_ > 0) {
    SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(query_timeout_seconds_), 0);
  }
  std::u16string text = Utf8ToUtf16(statement);
  const SQLRETURN rc = SQLExecDirectW(handle, reinterpret_cast<SQLWCHAR*>(text.data()),
                                      static_cast<SQLINTEGER>(text.size()));
  if (!OdbcOk(rc) && rc != SQL_NO_DATA) {
    error = OdbcError(SQL_HANDLE_STMT, handle, true);
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return false;
  }
  SQLSMALLINT columns = 0;
  if (rc == SQL_NO_DATA || !OdbcOk(SQLNumResultCols(handle, &columns)) || columns == 0) {
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return true;
  }
  return OdbcResult::Open(handle, facts_, result, error);
}

void OdbcSession::Close() {
  if (connection_ == SQL_NULL_HDBC) return;
  if (connected_) SQLDisconnect(connection_);
  SQLFreeHandle(SQL_HANDLE_DBC, connection_);
  connection_ = SQL_NULL_HDBC;
  connected_ = false;
}

}  // namespace rowhaul::dm
