// A scripted stand-in for the DM client's ODBC driver, loaded by the unixODBC
// driver manager in tests. It implements the calls the DM backend makes.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fake_script.h"

namespace fake_dm {
namespace {

// Holds one record, which the next failure overwrites. Successful calls do not clear it, so it is
// meaningful only right after a call that reported an error or a truncation.
struct Diag {
  bool set = false;
  ScriptError error;
};

struct Env {
  Diag diag;
};

// The id stays 0 until a connect succeeds and then prefixes the log lines of the connection and
// its statements. Once dropped is set, SQLExecDirectW, SQLFetch and SQLGetData fail on every
// statement of this connection.
struct Dbc {
  Diag diag;
  int id = 0;
  bool connected = false;
  bool dropped = false;
};

// One column's application buffers, laid out column-wise for a rowset. For variable-length types
// length is also the distance between rows in data; fixed types step by FixedSize instead. The
// indicators array needs one slot per row of the rowset.
struct Binding {
  SQLSMALLINT c_type = 0;
  char* data = nullptr;
  SQLLEN length = 0;
  SQLLEN* indicators = nullptr;
};

// The application row descriptor's fields for one column: its C type and
// the interval precisions, which binding resets to their defaults (2 and 6).
struct ArdRecord {
  SQLSMALLINT c_type = 0;
  SQLINTEGER leading = 2;
  SQLINTEGER precision = 6;
};

struct Stmt;

// Lives inside its Stmt, so a descriptor handle is valid only as long as the statement. The back
// pointer is needed because SQLSetDescField receives nothing but this handle.
struct Desc {
  Stmt* stmt = nullptr;
  bool app_row = false;
};

// The vectors ard, bindings, get_offsets and get_bytes run in parallel, one entry per result
// column. SQLExecDirectW sizes and resets them together, and code that indexes one by column
// relies on the others having the same size.
struct Stmt {
  Diag diag;
  Desc descriptors[4];  // ARD, APD, IRD, IPD
  std::vector<ArdRecord> ard;
  bool noscan = false;
  Dbc* dbc = nullptr;
  Outcome outcome;
  long next_row = 0;
  // The last row SQLFetch copied, which is the one SQLGetData reads; -1 until a fetch after the
  // latest execution has delivered a row.
  long current_row = -1;
  SQLULEN array_size = 1;
  SQLULEN* rows_fetched = nullptr;
  std::vector<Binding> bindings;
  std::vector<size_t> get_offsets;  // per column, bytes already returned
  std::vector<std::string> get_bytes;  // per column, the value being returned
};

// Shared by all connections of the process. A number is taken only after the scripted connect
// error has been ruled out, so failed attempts leave no gap in the numbering.
std::atomic<int> next_connection_id{1};

SQLRETURN Fail(Diag& diag, const ScriptError& error) {
  diag.set = true;
  diag.error = error;
  return SQL_ERROR;
}

// Decodes UTF-8 to UTF-16. The lead byte gives the sequence length and the first bits, and each
// following byte adds six more: E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
std::u16string Widen(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = utf8[i];
    char32_t c;
    int length;
    if (lead < 0x80) c = lead, length = 1;
    else if ((lead >> 5) == 6) c = lead & 0x1F, length = 2;
    else if ((lead >> 4) == 14) c = lead & 0x0F, length = 3;
    else c = lead & 0x07, length = 4;
    // The bound on i + k keeps a sequence cut off at the end of the string from reading past it.
    for (int k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += length;
    // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600, whose
    // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The inverse of Widen. The length counts SQLWCHAR units, not bytes; with SQL_NTS the text must
// end in a zero unit, as the loop counts up to it.
std::string Narrow(const SQLWCHAR* text, long length) {
  std::string out;
  if (length == SQL_NTS) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  for (long i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
      // Joins the two halves of a pair; ++i consumes the second one so that the loop does not
      // encode it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    // The size of the code point picks one to four bytes. For 0xE9 the two-byte form gives 0xC0 |
    // 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Copies text into a caller's buffer of max_chars units, terminator included. The reported length
// is that of the whole text even when the copy is cut: "03.80" with max_chars 4 stores "03." and
// reports 5. Either pointer may be null.
void WriteWide(const std::string& utf8, SQLWCHAR* out, SQLSMALLINT max_chars,
               SQLSMALLINT* length) {
  const std::u16string wide = Widen(utf8);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(wide.size());
  if (out == nullptr || max_chars <= 0) return;
  const size_t n = std::min<size_t>(wide.size(), max_chars - 1);
  // Relies on SQLWCHAR being as wide as char16_t.
  std::memcpy(out, wide.data(), n * sizeof(SQLWCHAR));
  out[n] = 0;
}

const ScriptError kIntervalOverflow{"22015", 0, "Interval field overflow"};

// Everything but the three variable-length types counts as fixed, so a type not named in FixedSize
// or WriteFixed ends up treated as an interval in both.
bool IsFixed(SQLSMALLINT c_type) { return c_type != SQL_C_WCHAR && c_type != SQL_C_BINARY && c_type != SQL_C_CHAR; }

// Must agree with what WriteFixed writes for the same type: SQLFetch uses it as the distance
// between rows, and both read paths report it as the indicator.
size_t FixedSize(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_SBIGINT: return sizeof(SQLBIGINT);
    case SQL_C_UBIGINT: return sizeof(SQLUBIGINT);
    case SQL_C_FLOAT: return sizeof(SQLREAL);
    case SQL_C_DOUBLE: return sizeof(SQLDOUBLE);
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    default: return sizeof(SQL_INTERVAL_STRUCT);
  }
}

// Counts decimal digits; zero has one, so it fits a leading precision of 1.
unsigned Digits(unsigned value) {
  unsigned digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

// Picks the field the leading precision applies to, which is the largest unit of the interval
// type. For a day-to-second interval of 100 days and 5 hours it is 100. Plain seconds take the
// default branch.
unsigned LeadingField(const SQL_INTERVAL_STRUCT& iv) {
  switch (iv.interval_type) {
    case SQL_IS_YEAR:
    case SQL_IS_YEAR_TO_MONTH: return iv.intval.year_month.year;
    case SQL_IS_MONTH: return iv.intval.year_month.month;
    case SQL_IS_DAY:
    case SQL_IS_DAY_TO_HOUR:
    case SQL_IS_DAY_TO_MINUTE:
    case SQL_IS_DAY_TO_SECOND: return iv.intval.day_second.day;
    case SQL_IS_HOUR:
    case SQL_IS_HOUR_TO_MINUTE:
    case SQL_IS_HOUR_TO_SECOND: return iv.intval.day_second.hour;
    case SQL_IS_MINUTE:
    case SQL_IS_MINUTE_TO_SECOND: return iv.intval.day_second.minute;
    default: return iv.intval.day_second.second;
  }
}

// Rewrites ODBC escape clauses outside quotes: {fn X} and {oj X} give X,
// {d 'x'} DATE 'x', {t 'x'} TIME 'x', {ts 'x'} TIMESTAMP 'x', {call X} CALL X.
std::string ProcessEscapes(const std::string& sql) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      // A doubled quote inside a literal closes it and at once reopens it, so the text after it is
      // still treated as quoted.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '{') {
      const size_t word_end = sql.find(' ', i);
      const std::string word = sql.substr(i + 1, word_end - i - 1);
      const char* replacement = word == "d" ? "DATE" : word == "t" ? "TIME" : word == "ts" ? "TIMESTAMP"
                                : word == "call" ? "CALL" : (word == "fn" || word == "oj") ? "" : nullptr;
      // Without a space after the word there is no clause to rewrite, and word_end could not serve
      // as the new position.
      if (replacement != nullptr && word_end != std::string::npos) {
        out += replacement;
        if (*replacement != 0) out += ' ';
        // Continues at the space, which the loop's increment then skips; that is why a non-empty
        // replacement adds its own. {d '2024-01-02'} becomes DATE '2024-01-02', while {fn X}
        // leaves only X.
        i = word_end;
        continue;
      }
    } else if (c == '}') {
      continue;
    }
    out += c;
  }
  return out;
}

// The value's integer, wrapped into 64 bits as a driver's C conversion does.
SQLUBIGINT IntegerBits(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // The sign picks the parser, because neither covers the whole range: std::stoll stops at the
    // signed maximum, while std::stoull reaches 18446744073709551615.
    return text.starts_with("-") ? static_cast<SQLUBIGINT>(std::stoll(text)) : std::stoull(text);
  }
  // Negative numbers pass through the signed type first, so -1 becomes 64 one bits.
  return value.is_number_unsigned() ? value.get<SQLUBIGINT>()
                                    : static_cast<SQLUBIGINT>(value.get<SQLBIGINT>());
}

// Writes a fixed-size value of the requested C type; false when an interval's
// leading field has more digits than `record` allows.
bool WriteFixed(const nlohmann::json& value, SQLSMALLINT c_type, const ArdRecord& record,
                void* out) {
  switch (c_type) {
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      // Signed and unsigned share one path since only the 64 bits are copied; the application's
      // type decides how they read.
      const SQLUBIGINT v = IntegerBits(value);
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case SQL_C_FLOAT: {
      const SQLREAL v = value.get<float>();
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case SQL_C_DOUBLE: {
      const SQLDOUBLE v = value.get<double>();
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIMESTAMP: {
      const std::string text = value.get<std::string>();
      SQL_TIMESTAMP_STRUCT ts{};
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      char fraction[16] = {};
      // Parts missing from the text keep their zeros, so a plain date gives midnight. At most nine
      // fraction digits are read, which leaves room for the terminator in the buffer.
      std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9s", &y, &mo, &d, &h, &mi, &s, fraction);
      std::string digits = fraction;
      // ODBC counts the timestamp fraction in billionths of a second, so the digits are padded on
      // the right: "5" becomes 500000000, and no digits at all become 0.
      digits.resize(9, '0');
      ts.year = y, ts.month = mo, ts.day = d, ts.hour = h, ts.minute = mi, ts.second = s;
      ts.fraction = std::stoul(digits);
      if (c_type == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT date{ts.year, ts.month, ts.day};
        std::memcpy(out, &date, sizeof date);
      } else {
        std::memcpy(out, &ts, sizeof ts);
      }
      return true;
    }
    default: {
      SQL_INTERVAL_STRUCT iv{};
      // ODBC numbers the interval C types as 100 plus the SQL_IS code: SQL_C_INTERVAL_DAY is 103
      // and SQL_IS_DAY is 3.
      iv.interval_type = static_cast<SQLINTERVAL>(c_type - 100);
      iv.interval_sign = value.value("neg", false) ? SQL_TRUE : SQL_FALSE;
      // The two structures share a union, so only the one that fits the interval type may be
      // filled. Fields absent from the script count as zero.
      if (c_type == SQL_C_INTERVAL_YEAR || c_type == SQL_C_INTERVAL_MONTH ||
          c_type == SQL_C_INTERVAL_YEAR_TO_MONTH) {
        iv.intval.year_month.year = value.value("year", 0u);
        iv.intval.year_month.month = value.value("month", 0u);
      } else {
        iv.intval.day_second.day = value.value("day", 0u);
        iv.intval.day_second.hour = value.value("hour", 0u);
        iv.intval.day_second.minute = value.value("minute", 0u);
        iv.intval.day_second.second = value.value("second", 0u);
        // The fraction counts units of the bound seconds precision.
        unsigned fraction = value.value("fraction", 0u);
        // The script gives six-digit fractions. With 123456, precision 3 divides three times and
        // gives 123, precision 9 multiplies up to 123456000, and at 6 neither loop runs.
        for (int p = 6; p > record.precision; --p) fraction /= 10;
        for (int p = 6; p < record.precision; ++p) fraction *= 10;
        iv.intval.day_second.fraction = fraction;
      }
      // Checked before the copy, so an overflow leaves the application's buffer untouched. With
      // the default leading precision of 2, 99 days pass and 100 days fail.
      if (Digits(LeadingField(iv)) > static_cast<unsigned>(record.leading)) return false;
      std::memcpy(out, &iv, sizeof iv);
      return true;
    }
  }
}

// Latin-1 for the UTF-8 `text`, "?" for characters beyond it.
std::string Latin1(const std::string& text) {
  std::string out;
  for (const char16_t unit : Widen(text)) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // the second half of a pair
    // A character outside the 16-bit range arrives as two units: the first gives "?" and the
    // second is skipped above, so it yields one "?" rather than two.
    out += unit <= 0xFF ? static_cast<char>(unit) : '?';
  }
  return out;
}

// The value's bytes in a variable-length C type.
std::string VariableBytes(const nlohmann::json& value, SQLSMALLINT c_type) {
  const std::string bytes = ValueBytes(value);
  // Only SQL_C_CHAR follows the script's narrow encoding; binary data takes the bytes unchanged.
  if (c_type == SQL_C_CHAR && NarrowIsLatin1()) return Latin1(bytes);
  if (c_type != SQL_C_WCHAR) return bytes;
  const std::u16string wide = Widen(bytes);
  // Lengths of SQL_C_WCHAR data are in bytes in ODBC, hence the doubling: three units make a
  // six-byte string.
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// The bytes ODBC adds after character data.
size_t Terminator(SQLSMALLINT c_type) {
  return c_type == SQL_C_WCHAR ? 2 : c_type == SQL_C_CHAR ? 1 : 0;
}

// Refers into the script's own JSON, without a copy. The indexes are not checked here, so the
// statement must hold a result set, and row and column must lie within it.
const nlohmann::json& CellOf(const Stmt& stmt, long row, size_t column) {
  return (*stmt.outcome.rows)[row][column];
}

bool Dropped(Stmt* stmt) {
  return stmt->dbc->dropped;
}

// Covers the three handle types that carry a Diag. Descriptor handles give null, which the
// diagnostic calls turn into SQL_ERROR.
Diag* DiagOf(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: return &static_cast<Env*>(handle)->diag;
    case SQL_HANDLE_DBC: return &static_cast<Dbc*>(handle)->diag;
    case SQL_HANDLE_STMT: return &static_cast<Stmt*>(handle)->diag;
    default: return nullptr;
  }
}

const ScriptError kGetDataNotAllowed = {"07009", 0, "SQLGetData not allowed on this column"};
const ScriptError kLinkDown{"08S01", -70045, "[DM]Communication link failure"};

}  // namespace
}  // namespace fake_dm

using namespace fake_dm;

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  switch (type) {
    case SQL_HANDLE_ENV: *output = new Env; return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *output = new Dbc; return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      Stmt* stmt = new Stmt;
      // The statement keeps a plain pointer to its connection, so the connection must be freed
      // after its statements.
      stmt->dbc = static_cast<Dbc*>(input);
      for (Desc& desc : stmt->descriptors) desc.stmt = stmt;
      // Index 0 is the application row descriptor, in step with the attribute table in
      // SQLGetStmtAttr; changing one order requires changing the other.
      stmt->descriptors[0].app_row = true;
      *output = stmt;
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}

// Descriptors are not freed on their own: they are members of the Stmt and go with it.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: delete static_cast<Env*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: delete static_cast<Dbc*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: delete static_cast<Stmt*>(handle); return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

// Logs the timeout that limits every request ("- connection_timeout N"),
// which is set before the connection has its number. A static helper, as a
// call from one exported entry point to another would reach the driver
// manager's function of that name.
static SQLRETURN SetConnectAttr(SQLINTEGER attribute, SQLPOINTER value) {
  if (attribute == SQL_ATTR_CONNECTION_TIMEOUT) {
    // Integer attributes arrive in the pointer value itself, so it is converted and never
    // dereferenced.
    Log("- connection_timeout " + std::to_string(reinterpret_cast<SQLULEN>(value)));
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER) {
  return SetConnectAttr(attribute, value);
}
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER) {
  return SetConnectAttr(attribute, value);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                              SQLSMALLINT* length) {
  if (type == SQL_DRIVER_ODBC_VER) {
    // The caller's buffer size and the returned length are in bytes, while WriteWide counts units.
    // The five units of "03.80" are therefore reported as 10.
    WriteWide("03.80", static_cast<SQLWCHAR*>(value), max / 2, length);
    if (length != nullptr) *length *= 2;
    return SQL_SUCCESS;
  }
  if (value != nullptr && max >= 4) std::memset(value, 0, 4);
  // SQLGetData enforces these same bits, so the reported extensions and the accepted calls stay in
  // agreement.
  if (type == SQL_GETDATA_EXTENSIONS && value != nullptr) {
    *static_cast<SQLUINTEGER*>(value) = GetDataExtensions();
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND, SQLWCHAR* in, SQLSMALLINT in_length,
                                    SQLWCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length,
                                    SQLUSMALLINT) {
  Dbc* dbc = static_cast<Dbc*>(handle);
  const std::string text = Narrow(in, in_length);
  ScriptError error;
  // Decided before a number is assigned, which is why a failed attempt is logged under "-".
  if (ConnectError(error)) {
    Log("- connect failed " + text);
    return Fail(dbc->diag, error);
  }
  dbc->id = next_connection_id++;
  dbc->connected = true;
  Log(std::to_string(dbc->id) + " connect " + text);
  // The input serves as the completed connection string, with nothing added.
  WriteWide(text, out, out_max, out_length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
  Dbc* dbc = static_cast<Dbc*>(handle);
  Log(std::to_string(dbc->id) + " disconnect");
  dbc->connected = false;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  // Tested before the text is logged or looked up, so a statement on a dropped connection neither
  // appears in the log nor uses up a script entry.
  if (Dropped(stmt)) return Fail(stmt->diag, {"08003", -70044, "[DM]Connection not open"});
  const std::string received = Narrow(text, length);
  // The log and the script lookup both see the text after escape processing. A script entry for
  // {fn X} must therefore say X, unless the statement has SQL_ATTR_NOSCAN on.
  const std::string sql = stmt->noscan ? received : ProcessEscapes(received);
  Log(std::to_string(stmt->dbc->id) + " exec " + sql);
  stmt->outcome = Lookup(sql);
  stmt->next_row = 0;
  stmt->current_row = -1;
  if (stmt->outcome.has_error) {
    // States of class 08 are connection errors, so the whole connection is marked dropped and its
    // other statements fail from then on too.
    if (stmt->outcome.error.state.starts_with("08")) stmt->dbc->dropped = true;
    return Fail(stmt->diag, stmt->outcome.error);
  }
  // Each successful execution discards earlier bindings and descriptor settings, so columns have
  // to be bound after it, and again after the next one.
  stmt->bindings.assign(stmt->outcome.columns.size(), Binding());
  stmt->ard.assign(stmt->outcome.columns.size(), ArdRecord());
  stmt->get_offsets.assign(stmt->outcome.columns.size(), 0);
  stmt->get_bytes.assign(stmt->outcome.columns.size(), std::string());
  return SQL_SUCCESS;
}

// Reports zero columns for a statement without a result set, which is how the caller tells the two
// kinds apart.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  *count = static_cast<SQLSMALLINT>(stmt->outcome.has_result ? stmt->outcome.columns.size() : 0);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT number, SQLWCHAR* name,
                                  SQLSMALLINT name_max, SQLSMALLINT* name_length,
                                  SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* scale,
                                  SQLSMALLINT* nullable) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  // Column numbers start at 1, so column 1 is element 0.
  const Column& column = stmt->outcome.columns.at(number - 1);
  WriteWide(column.name, name, name_max, name_length);
  if (type != nullptr) *type = static_cast<SQLSMALLINT>(column.sql_type);
  if (size != nullptr) *size = column.size;
  if (scale != nullptr) *scale = static_cast<SQLSMALLINT>(column.scale);
  if (nullable != nullptr) *nullable = static_cast<SQLSMALLINT>(column.nullable);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT number, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT text_max, SQLSMALLINT* text_length,
                                   SQLLEN* numeric) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  const Column& column = stmt->outcome.columns.at(number - 1);
  // Lets a script fail just the type name lookup of one column while its other attributes stay
  // readable.
  if (field == SQL_DESC_TYPE_NAME && column.type_name_fails) {
    return Fail(stmt->diag, column.type_name_error);
  }
  if (field == SQL_DESC_TYPE_NAME) {
    WriteWide(column.type_name, static_cast<SQLWCHAR*>(text), text_max / 2, text_length);
    if (text_length != nullptr) *text_length *= 2;
  } else if (field == SQL_DESC_DATETIME_INTERVAL_PRECISION && numeric != nullptr) {
    *numeric = column.leading;
  } else if (field == SQL_DESC_UNSIGNED && numeric != nullptr) {
    *numeric = column.is_unsigned ? SQL_TRUE : SQL_FALSE;
  } else if (numeric != nullptr) {
    *numeric = 0;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  if (attribute == SQL_ATTR_ROW_ARRAY_SIZE) {
    stmt->array_size = reinterpret_cast<SQLULEN>(value);
  } else if (attribute == SQL_ATTR_ROWS_FETCHED_PTR) {
    // Unlike the other attributes this one is a real address. It is kept and written by later
    // fetches, so it must stay valid until replaced.
    stmt->rows_fetched = static_cast<SQLULEN*>(value);
  } else if (attribute == SQL_ATTR_NOSCAN) {
    stmt->noscan = reinterpret_cast<SQLULEN>(value) == SQL_NOSCAN_ON;
  } else if (attribute == SQL_ATTR_QUERY_TIMEOUT) {
    Log(std::to_string(stmt->dbc->id) + " query_timeout " +
        std::to_string(reinterpret_cast<SQLULEN>(value)));
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER length) {
  return SQLSetStmtAttr(handle, attribute, value, length);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT c_type,
                             SQLPOINTER data, SQLLEN length, SQLLEN* indicators) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  if (LogBinds()) {
    Log(std::to_string(stmt->dbc->id) + " bind " + std::to_string(number) + " " +
        std::to_string(c_type));
  }
  // A null data pointer leaves the column unbound: SQLFetch skips it, and SQLGetData does not
  // count it as bound.
  stmt->bindings.at(number - 1) = Binding{c_type, static_cast<char*>(data), length, indicators};
  // Interval precisions set through SQLSetDescField are lost here, so they must be set after the
  // bind.
  stmt->ard.at(number - 1) = ArdRecord{c_type};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER, SQLINTEGER*) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  // The position in this table is the index into Stmt::descriptors.
  const SQLINTEGER descriptors[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC,
                                    SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC};
  for (size_t i = 0; i < std::size(descriptors); ++i) {
    if (attribute == descriptors[i]) {
      *static_cast<SQLHDESC*>(value) = &stmt->descriptors[i];
      return SQL_SUCCESS;
    }
  }
  return SQL_ERROR;
}
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER max, SQLINTEGER* length) {
  return SQLGetStmtAttr(handle, attribute, value, max, length);
}

// Only the row descriptor's type, interval precisions and data pointer matter.
SQLRETURN SQL_API SQLSetDescField(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER) {
  Desc* desc = static_cast<Desc*>(handle);
  // Writes to the other three descriptors are accepted and have no effect.
  if (!desc->app_row) return SQL_SUCCESS;
  Stmt* stmt = desc->stmt;
  if (record < 1 || static_cast<size_t>(record) > stmt->ard.size()) return SQL_ERROR;
  ArdRecord& ard = stmt->ard[record - 1];
  const auto number = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
  switch (field) {
    // Setting the type also restores the default precisions, so it has to come before them. It
    // leaves the binding's own C type alone; the type stored here is the one SQLGetData uses for
    // SQL_ARD_TYPE.
    case SQL_DESC_CONCISE_TYPE: ard = ArdRecord{static_cast<SQLSMALLINT>(number)}; break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: ard.leading = number; break;
    case SQL_DESC_PRECISION: ard.precision = number; break;
    // Changes only the address; type, length and indicators remain those of the last SQLBindCol. A
    // non-null address makes the column count as bound.
    case SQL_DESC_DATA_PTR: stmt->bindings[record - 1].data = static_cast<char*>(value); break;
    default: break;
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER length) {
  return SQLSetDescField(handle, record, field, value, length);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  if (Dropped(stmt)) return Fail(stmt->diag, kLinkDown);
  // Needs an executed statement with a result set, because rows is dereferenced.
  const long total = static_cast<long>(stmt->outcome.rows->size());
  SQLULEN fetched = 0;
  // Fills up to array_size rows. Five rows with an array size of 2 come as 2, 2 and 1, and the
  // next call returns SQL_NO_DATA.
  for (; fetched < stmt->array_size && stmt->next_row < total; ++fetched) {
    // The failure comes before the row at that index is consumed: with fail_after 2, rows 0 and 1
    // are copied first. As next_row does not advance, a repeated fetch fails again. The index must
    // be below the row count to take effect.
    if (stmt->next_row == stmt->outcome.fail_after) {
      if (stmt->outcome.fetch_error.state.starts_with("08")) stmt->dbc->dropped = true;
      return Fail(stmt->diag, stmt->outcome.fetch_error);
    }
    const long row = stmt->next_row++;
    for (size_t c = 0; c < stmt->bindings.size(); ++c) {
      const Binding& b = stmt->bindings[c];
      if (b.data == nullptr) continue;
      const nlohmann::json& value = CellOf(*stmt, row, c);
      if (value.is_null()) {
        // Indicators are indexed by position in the rowset, not by row of the result. For NULL the
        // data buffer keeps its old content.
        b.indicators[fetched] = SQL_NULL_DATA;
        continue;
      }
      if (IsFixed(b.c_type)) {
        if (!WriteFixed(value, b.c_type, stmt->ard[c], b.data + fetched * FixedSize(b.c_type))) {
          return Fail(stmt->diag, kIntervalOverflow);
        }
        b.indicators[fetched] = static_cast<SQLLEN>(FixedSize(b.c_type));
        continue;
      }
      const std::string bytes = VariableBytes(value, b.c_type);
      const size_t terminator = Terminator(b.c_type);
      // Length must be at least the terminator's size. A wide buffer of 8 bytes has room for 6; a
      // 10-byte value is cut there and terminated, while the indicator still reports 10, which
      // shows the caller that data is missing.
      const size_t room = b.length - terminator;
      char* out = b.data + fetched * b.length;
      std::memcpy(out, bytes.data(), std::min(room, bytes.size()));
      std::memset(out + std::min(room, bytes.size()), 0, terminator);
      b.indicators[fetched] = static_cast<SQLLEN>(bytes.size());
    }
    stmt->current_row = row;
  }
  if (stmt->rows_fetched != nullptr) *stmt->rows_fetched = fetched;
  // A new fetch restarts piecewise reading, so SQLGetData converts the new row's values instead of
  // continuing the old ones.
  std::fill(stmt->get_offsets.begin(), stmt->get_offsets.end(), 0);
  return fetched == 0 ? SQL_NO_DATA : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT c_type,
                             SQLPOINTER data, SQLLEN length, SQLLEN* indicator) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  if (Dropped(stmt)) return Fail(stmt->diag, kLinkDown);
  // ODBC's limits on SQLGetData unless the driver reports the extension.
  const unsigned extensions = GetDataExtensions();
  const auto bound = [&](size_t column) { return stmt->bindings[column].data != nullptr; };
  bool after_bound = false;
  // Since number counts from 1, index number is already the column after the requested one: for
  // column 2 the scan starts at the third.
  for (size_t c = number; c < stmt->bindings.size(); ++c) after_bound = after_bound || bound(c);
  if ((stmt->array_size > 1 && (extensions & SQL_GD_BLOCK) == 0) ||
      (bound(number - 1) && (extensions & SQL_GD_BOUND) == 0) ||
      (after_bound && (extensions & SQL_GD_ANY_COLUMN) == 0)) {
    return Fail(stmt->diag, kGetDataNotAllowed);
  }
  // A value read in pieces is logged once, at its first piece.
  if (LogBinds() && stmt->get_offsets[number - 1] == 0) {
    Log(std::to_string(stmt->dbc->id) + " get " + std::to_string(number) + " " +
        std::to_string(c_type));
  }
  // Without SQL_ARD_TYPE the defaults apply, whatever the descriptor holds.
  ArdRecord record{c_type};
  if (c_type == SQL_ARD_TYPE) record = stmt->ard.at(number - 1), c_type = record.c_type;
  const nlohmann::json& value = CellOf(*stmt, stmt->current_row, number - 1);
  if (value.is_null()) {
    *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  if (IsFixed(c_type)) {
    if (!WriteFixed(value, c_type, record, data)) return Fail(stmt->diag, kIntervalOverflow);
    *indicator = static_cast<SQLLEN>(FixedSize(c_type));
    return SQL_SUCCESS;
  }
  size_t& offset = stmt->get_offsets[number - 1];
  std::string& bytes = stmt->get_bytes[number - 1];
  // Converted on the first call and kept, so that later calls continue in the same bytes.
  if (offset == 0) bytes = VariableBytes(value, c_type);
  // An empty value has offset 0 on its first call and so still succeeds with length 0; only the
  // call after it ends with SQL_NO_DATA.
  if (offset > 0 && offset >= bytes.size()) return SQL_NO_DATA;
  const size_t terminator = Terminator(c_type);
  const size_t room = length > static_cast<SQLLEN>(terminator) ? length - terminator : 0;
  // The indicator reports what was left before this call. Ten bytes read as SQL_C_CHAR through a
  // 5-byte buffer come as 4, 4 and 2, with indicators 10, 6 and 2.
  const size_t left = bytes.size() - offset;
  const size_t n = std::min(room, left);
  std::memcpy(data, bytes.data() + offset, n);
  if (length >= static_cast<SQLLEN>(terminator)) {
    std::memset(static_cast<char*>(data) + n, 0, terminator);
  }
  *indicator = static_cast<SQLLEN>(left);
  // The minimum of 1 marks an empty value as read; with an offset still at 0, it would be returned
  // again and again.
  offset += std::max<size_t>(n, 1);
  if (n < left) {
    stmt->diag.set = true;
    stmt->diag.error = {"01004", 0, "String data, right truncated"};
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT) {
  // Releases the result only; bindings, descriptor fields and statement attributes stay as they
  // are.
  static_cast<Stmt*>(handle)->outcome = Outcome();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle) { return SQLFreeStmt(handle, SQL_CLOSE); }

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                 SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT message_max, SQLSMALLINT* message_length) {
  const Diag* diag = DiagOf(type, handle);
  if (diag == nullptr) return SQL_ERROR;
  // There is at most one record, so asking for the second ends a caller's loop over the
  // diagnostics.
  if (record != 1 || !diag->set) return SQL_NO_DATA;
  // An SQLSTATE has five characters, and the sixth unit holds the terminator.
  if (state != nullptr) WriteWide(diag->error.state, state, 6, nullptr);
  if (native != nullptr) *native = diag->error.native;
  WriteWide(diag->error.message, message, message_max, message_length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT message_max, SQLSMALLINT* message_length) {
  SQLWCHAR wide_state[6] = {};
  // At least one element, so that the wide call has room for its terminator even when the caller
  // passes no message buffer.
  std::vector<SQLWCHAR> wide(message_max > 0 ? message_max : 1);
  const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, wide_state, native, wide.data(),
                                      static_cast<SQLSMALLINT>(wide.size()), message_length);
  if (rc != SQL_SUCCESS) return rc;
  const std::string narrow_state = Narrow(wide_state, SQL_NTS);
  const std::string narrow = Narrow(wide.data(), SQL_NTS);
  if (state != nullptr) std::memcpy(state, narrow_state.c_str(), narrow_state.size() + 1);
  if (message != nullptr && message_max > 0) {
    // Cut a second time because UTF-8 can need more bytes than the wide text has units: three euro
    // signs fit in 4 wide units with the terminator but take 9 bytes.
    const size_t n = std::min<size_t>(narrow.size(), message_max - 1);
    std::memcpy(message, narrow.data(), n);
    message[n] = 0;
  }
  if (message_length != nullptr) *message_length = static_cast<SQLSMALLINT>(narrow.size());
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT,
                                  SQLSMALLINT*) {
  const Diag* diag = DiagOf(type, handle);
  if (diag == nullptr) return SQL_ERROR;
  // Record 0 is the header, whose record count is available even when no error is stored.
  if (record == 0 && field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(value) = diag->set ? 1 : 0;
    return SQL_SUCCESS;
  }
  if (record != 1 || !diag->set) return SQL_NO_DATA;
  if (field == SQL_DIAG_NATIVE) {
    *static_cast<SQLINTEGER*>(value) = diag->error.native;
    return SQL_SUCCESS;
  }
  return SQL_ERROR;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                   SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT max,
                                   SQLSMALLINT* length) {
  return SQLGetDiagField(type, handle, record, field, value, max, length);
}

}  // extern "C"
