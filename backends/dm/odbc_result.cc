/*
 * Turns an executed ODBC statement into typed cells. Open describes the columns, gives each a
 * value class and binds arrays for those of bounded width; FetchBlock then fills the arrays with
 * one SQLFetch, and GetCell converts a value from them or asks the driver for it with SQLGetData.
 * An empty bindings_ marks the mode in which nothing is bound, and a c_type of 0 marks a single
 * unbound column, so the fetch and read methods depend on what Bind left there. Decoded text lives
 * in one buffer per column, which the next read of that column overwrites.
 */
#include "backends/dm/odbc_result.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>

#include "backends/dm/dm_error.h"
#include "backends/dm/odbc_diagnostics.h"
#include "backends/dm/odbc_type_map.h"
#include "backends/dm/utf16.h"

namespace rowhaul::dm {
namespace {

// Columns wider than this are read as large objects.
constexpr uint64_t kMaxBoundChars = 4000;
constexpr uint64_t kMaxBoundBytes = 8000;
// Memory for one block of bound rows, and the most rows a block holds.
constexpr size_t kBlockBytes = 4 << 20;
constexpr size_t kMaxBlockRows = 1024;
constexpr size_t kTextChars = 64;  // decimal and time texts
// The buffer size of one SQLGetData call, terminator included; longer values take several calls.
constexpr size_t kGetDataChunk = 1 << 16;

// Decides which columns stay unbound. A size of 0 means the driver could not tell the width, so no
// buffer can be sized for it. The limits are inclusive: text of 4000 characters is bound, text of
// 4001 is not.
bool IsLong(const ProtocolColumn& column) {
  switch (column.value_class) {
    case ValueClass::kLongText:
    case ValueClass::kLongBytes:
    case ValueClass::kStructured:
      return true;
    case ValueClass::kText:
      return column.size == 0 || column.size > kMaxBoundChars;
    case ValueClass::kBytes:
      return column.size == 0 || column.size > kMaxBoundBytes;
    default:
      return false;
  }
}


// The interval precisions the driver is asked to deliver: the column's own,
// so that neither a long leading field nor the fraction is cut. A driver
// that reports no leading precision gets the widest.
int LeadingPrecision(const ProtocolColumn& column) {
  constexpr int kWidestLeading = 9;
  // A reported precision of 2 stays 2, 0 becomes 9 and 12 is cut to 9.
  return column.leading_precision > 0 ? std::min(column.leading_precision, kWidestLeading)
                                      : kWidestLeading;
}
// Used both when the driver is asked for a precision and when FillInterval decodes the fraction;
// the two must agree, or the fraction is off by powers of ten.
int SecondsPrecision(const ProtocolColumn& column) { return std::clamp(column.scale, 0, 9); }

// The fraction counts units of the seconds precision; the text wants micros.
uint32_t FractionMicros(SQLUINTEGER fraction, int seconds_precision) {
  // Held in 64 bits because scaling a 32-bit fraction up by as much as a million would overflow.
  // With precision 1, a fraction of 5 becomes 500000; with precision 9, 123456789 becomes 123456,
  // the digits beyond micros being dropped.
  uint64_t micros = fraction;
  for (int digits = seconds_precision; digits < 6; ++digits) micros *= 10;
  for (int digits = seconds_precision; digits > 6; --digits) micros /= 10;
  return static_cast<uint32_t>(micros);
}

// The interval type tells which member of the union the driver filled, so it is tested before
// either is read. The output is reset first because each branch sets just its own fields. The sign
// is kept apart from the fields, which are magnitudes.
void FillInterval(const SQL_INTERVAL_STRUCT& in, const ProtocolColumn& column, Cell& cell) {
  IntervalValue& out = cell.interval;
  out = IntervalValue();
  out.kind = column.interval_kind;
  out.negative = in.interval_sign == SQL_TRUE;
  if (in.interval_type == SQL_IS_YEAR || in.interval_type == SQL_IS_MONTH ||
      in.interval_type == SQL_IS_YEAR_TO_MONTH) {
    out.year = in.intval.year_month.year;
    out.month = in.intval.year_month.month;
  } else {
    const auto& ds = in.intval.day_second;
    out.day = ds.day, out.hour = ds.hour, out.minute = ds.minute, out.second = ds.second;
    out.fraction_micros = FractionMicros(ds.fraction, SecondsPrecision(column));
  }
}

// Copies with memcpy because the value lies in a plain char buffer. The sizes here must match the
// C types Layout asks for: the integer classes are 64 bits wide whatever the column's own width.
void FillFixed(const ProtocolColumn& column, const char* data, Cell& cell) {
  switch (column.value_class) {
    case ValueClass::kInt:
    case ValueClass::kBit:
    case ValueClass::kBool: std::memcpy(&cell.int_value, data, sizeof(SQLBIGINT)); break;
    case ValueClass::kUint: std::memcpy(&cell.uint_value, data, sizeof(SQLUBIGINT)); break;
    case ValueClass::kFloat32: {
      // Layout asks for a double here too, so eight bytes are read. Narrowing gives back the
      // stored float, since widening it was exact.
      SQLDOUBLE wide;
      std::memcpy(&wide, data, sizeof wide);
      cell.float32_value = static_cast<float>(wide);
      break;
    }
    case ValueClass::kFloat64: std::memcpy(&cell.float64_value, data, sizeof(SQLDOUBLE)); break;
    case ValueClass::kDate: {
      SQL_DATE_STRUCT date;
      std::memcpy(&date, data, sizeof date);
      cell.year = date.year, cell.month = date.month, cell.day = date.day;
      // A date has no time part; clearing these keeps values from an earlier use of the cell out.
      cell.hour = cell.minute = cell.second = cell.nanosecond = 0;
      break;
    }
    case ValueClass::kTimestamp: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, data, sizeof ts);
      cell.year = ts.year, cell.month = ts.month, cell.day = ts.day;
      cell.hour = ts.hour, cell.minute = ts.minute, cell.second = ts.second;
      // ODBC counts a timestamp's fraction in nanoseconds, at most 999999999, which fits 32 signed
      // bits.
      cell.nanosecond = static_cast<int32_t>(ts.fraction);
      break;
    }
    case ValueClass::kInterval: {
      SQL_INTERVAL_STRUCT interval;
      std::memcpy(&interval, data, sizeof interval);
      FillInterval(interval, column, cell);
      break;
    }
    default: break;
  }
}

// For these types the indicator carries a length that must be checked against the buffer; for the
// others it matters just for NULL.
bool IsVariable(SQLSMALLINT c_type) {
  return c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY;
}

// The bytes the driver adds after character data.
size_t Terminator(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_CHAR: return 1;
    case SQL_C_WCHAR: return sizeof(SQLWCHAR);
    default: return 0;
  }
}

// Decimals and both time classes count as text because Layout requests them as character data.
bool IsCharacter(ValueClass value_class) {
  return value_class == ValueClass::kText || value_class == ValueClass::kLongText ||
         value_class == ValueClass::kDecimal || value_class == ValueClass::kTimeText ||
         value_class == ValueClass::kZonedText;
}

}  // namespace

// Bind, SetIntervalPrecisions and ReadUnbound all take their C type from here, which keeps
// buffers, row descriptor and FillFixed in step. A new value class needs a case in both this
// switch and FillFixed.
void OdbcResult::Layout(const ProtocolColumn& column, SQLSMALLINT& c_type,
                        size_t& bytes) const {
  // A character may take two UTF-16 units or four UTF-8 bytes (a column
  // sized in bytes of another character set grows less); one more for the
  // terminator.
  const auto text = [&](uint64_t chars) {
    c_type = text_c_type_;
    // With two-byte SQLWCHAR, a column of 10 characters gets 41 bytes as UTF-8 or 42 bytes as
    // UTF-16.
    bytes = c_type == SQL_C_CHAR ? chars * 4 + 1 : (chars * 2 + 1) * sizeof(SQLWCHAR);
  };
  switch (column.value_class) {
    case ValueClass::kText: text(column.size); break;
    // The column size counts digits, so the extra characters leave room for a sign and a decimal
    // point. Precision 38 gives 46, which is raised to 64; precision 60 gives 68.
    case ValueClass::kDecimal: text(std::max<uint64_t>(column.size + 8, kTextChars)); break;
    case ValueClass::kTimeText:
    case ValueClass::kZonedText: text(kTextChars); break;
    case ValueClass::kInt:
    case ValueClass::kBit:
    case ValueClass::kBool: c_type = SQL_C_SBIGINT, bytes = sizeof(SQLBIGINT); break;
    case ValueClass::kUint: c_type = SQL_C_UBIGINT, bytes = sizeof(SQLUBIGINT); break;
    // Single-precision values come as doubles: a float widens to a double
    // exactly, and drivers lay out SQL_C_FLOAT arrays wrongly (MariaDB's puts
    // the values 8 bytes apart).
    case ValueClass::kFloat32:
    case ValueClass::kFloat64: c_type = SQL_C_DOUBLE, bytes = sizeof(SQLDOUBLE); break;
    case ValueClass::kDate: c_type = SQL_C_TYPE_DATE, bytes = sizeof(SQL_DATE_STRUCT); break;
    case ValueClass::kTimestamp:
      c_type = SQL_C_TYPE_TIMESTAMP, bytes = sizeof(SQL_TIMESTAMP_STRUCT);
      break;
    // ODBC numbers the C interval types like the SQL ones.
    case ValueClass::kInterval:
      c_type = static_cast<SQLSMALLINT>(column.sql_type), bytes = sizeof(SQL_INTERVAL_STRUCT);
      break;
    case ValueClass::kBytes: c_type = SQL_C_BINARY, bytes = column.size; break;
    // Structured values end up here: one byte is enough, as just their NULL indicator is wanted.
    default: c_type = SQL_C_BINARY, bytes = 1; break;
  }
}

// The new object owns the statement from its construction on. If describing or binding fails, its
// destructor frees the handle, so the caller must not free it again, and `result` is left
// untouched.
bool OdbcResult::Open(SQLHSTMT statement, const OdbcDriverFacts& facts,
                      std::unique_ptr<ProtocolResult>& result, ProtocolError& error) {
  std::unique_ptr<OdbcResult> odbc(new OdbcResult(statement, facts));
  if (!odbc->Describe(error) || !odbc->Bind(error)) return false;
  result = std::move(odbc);
  return true;
}

OdbcResult::~OdbcResult() { Close(); }

// Must be called right after the failing call: the next ODBC call on the same handle discards its
// diagnostics.
ProtocolError OdbcResult::StatementError() const {
  return OdbcError(SQL_HANDLE_STMT, statement_, true);
}

bool OdbcResult::Describe(ProtocolError& error) {
  SQLSMALLINT count = 0;
  if (!OdbcOk(SQLNumResultCols(statement_, &count))) {
    error = StatementError();
    return false;
  }
  // ODBC numbers columns from 1, while columns_, bindings_ and texts_ count from 0.
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    ProtocolColumn column;
    std::u16string name(512, u'\0');
    SQLSMALLINT name_length = 0, data_type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    if (!OdbcOk(SQLDescribeColW(statement_, i, reinterpret_cast<SQLWCHAR*>(name.data()),
                                static_cast<SQLSMALLINT>(name.size()), &name_length,
                                &data_type, &size, &scale, &nullable))) {
      error = StatementError();
      return false;
    }
    // The driver reports the full length even when it had to cut the name, so the length is capped
    // at what the buffer holds: a name of 600 units is kept as its first 511.
    name.resize(std::min<size_t>(name_length, name.size() - 1));
    column.name = Utf16ToUtf8(name);
    // The type name decides the column's type, so a column without one
    // cannot be copied.
    std::u16string type_name(256, u'\0');
    SQLSMALLINT type_bytes = 0;
    if (!OdbcOk(SQLColAttributeW(statement_, i, SQL_DESC_TYPE_NAME, type_name.data(),
                                 static_cast<SQLSMALLINT>(type_name.size() * 2), &type_bytes,
                                 nullptr))) {
      error = StatementError();
      error.detail += " (type name of column " + column.name + ")";
      return false;
    }
    // SQLColAttributeW measures in bytes, unlike SQLDescribeColW, which counts characters: a type
    // name of 7 letters is reported as 14.
    type_name.resize(std::min<size_t>(type_bytes / 2, type_name.size() - 1));
    column.type_name = Utf16ToUtf8(type_name);
    column.sql_type = data_type;
    column.size = size;
    column.scale = scale;
    // An unknown nullability counts as nullable.
    column.nullable = nullable != SQL_NO_NULLS;
    column.value_class = ClassifyOdbcColumn(data_type, column.type_name, scale);
    // Unsigned 64-bit values can exceed the signed range, so they need their own class. If the
    // driver does not answer, the column stays signed.
    SQLLEN is_unsigned = SQL_FALSE;
    if (column.value_class == ValueClass::kInt &&
        OdbcOk(SQLColAttributeW(statement_, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr,
                                &is_unsigned)) &&
        is_unsigned == SQL_TRUE) {
      column.value_class = ValueClass::kUint;
    }
    if (column.value_class == ValueClass::kInterval) {
      column.interval_kind = OdbcIntervalKind(data_type);
      SQLLEN leading = 0;
      if (OdbcOk(SQLColAttributeW(statement_, i, SQL_DESC_DATETIME_INTERVAL_PRECISION,
                                  nullptr, 0, nullptr, &leading))) {
        column.leading_precision = static_cast<int>(leading);
      }
    }
    columns_.push_back(std::move(column));
  }
  texts_.resize(columns_.size());
  return true;
}

// For a bound column this must run after SQLBindCol, which puts the precisions back to ODBC's
// defaults of 2 leading digits and 6 fraction digits. With those, an interval of 12345 days would
// not fit.
bool OdbcResult::SetIntervalPrecisions(size_t column, SQLPOINTER data, ProtocolError& error) {
  const ProtocolColumn& desc = columns_[column];
  SQLHDESC row_descriptor = SQL_NULL_HDESC;
  if (!OdbcOk(SQLGetStmtAttr(statement_, SQL_ATTR_APP_ROW_DESC, &row_descriptor, 0, nullptr))) {
    error = StatementError();
    return false;
  }
  SQLSMALLINT c_type = 0;
  size_t bytes = 0;
  Layout(desc, c_type, bytes);
  const auto record = static_cast<SQLSMALLINT>(column + 1);
  const auto set = [&](SQLSMALLINT field, SQLLEN value) {
    return OdbcOk(SQLSetDescField(row_descriptor, record, field,
                                  reinterpret_cast<SQLPOINTER>(value), 0));
  };
  // Setting the type resets both precisions and setting any field unbinds
  // the column, so the type comes first and the data pointer last.
  if (!set(SQL_DESC_CONCISE_TYPE, c_type) ||
      !set(SQL_DESC_DATETIME_INTERVAL_PRECISION, LeadingPrecision(desc)) ||
      !set(SQL_DESC_PRECISION, SecondsPrecision(desc)) ||
      !set(SQL_DESC_DATA_PTR, reinterpret_cast<SQLLEN>(data))) {
    // These calls failed on the descriptor, so the diagnostics are on its handle and not on the
    // statement's.
    error = OdbcError(SQL_HANDLE_DESC, row_descriptor, false);
    return false;
  }
  return true;
}

// Picks one of three modes from what Describe found: blocks of many rows when no column is long;
// single rows with the short columns bound and the long ones read by SQLGetData; or nothing bound
// at all.
bool OdbcResult::Bind(ProtocolError& error) {
  const bool has_long = std::any_of(columns_.begin(), columns_.end(), IsLong);
  // SQLGetData may read only columns after the last bound one unless the
  // driver allows any column.
  const bool long_last =
      std::is_partitioned(columns_.begin(), columns_.end(), [](const ProtocolColumn& column) {
        return !IsLong(column);
      });
  // Without any-column support, INT, CLOB, INT is read wholly unbound, because the CLOB comes
  // before a bound column; INT, INT, CLOB can still bind both integers.
  if (has_long && !any_column_get_data_ && !long_last) {
    // Rows are read with SQLGetData, which takes interval precisions from the
    // row descriptor only when asked for SQL_ARD_TYPE.
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].value_class == ValueClass::kInterval &&
          !SetIntervalPrecisions(i, nullptr, error)) {
        return false;
      }
    }
    return true;
  }
  // Large objects stay unbound and are read in pieces. SQLGetData reads the
  // current row only, so their rows come one at a time; the other columns
  // are still bound, which spares a driver call per value. (Positioning in a
  // block with SQLSetPos is what drivers get wrong: MariaDB's skips rows.)
  bindings_.resize(columns_.size());
  size_t row_bytes = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    // The skipped column keeps c_type 0, which sends GetCell to SQLGetData.
    if (IsLong(columns_[i])) continue;
    Layout(columns_[i], bindings_[i].c_type, bindings_[i].element_bytes);
    bindings_[i].element_bytes = std::max<size_t>(bindings_[i].element_bytes, 1);
    row_bytes += bindings_[i].element_bytes + sizeof(SQLLEN);
  }
  // With 8-byte SQLLEN, a lone integer column takes 16 bytes a row, so the memory limit would
  // allow 262144 rows and the cap makes it 1024. An integer beside UTF-8 text of 4000 characters
  // takes 16025 bytes, giving 261 rows.
  block_capacity_ = has_long ? 1
                             : std::clamp<size_t>(kBlockBytes / std::max<size_t>(row_bytes, 1),
                                                  1, kMaxBlockRows);
  const auto set = [&](SQLINTEGER attribute, SQLPOINTER value) {
    return OdbcOk(SQLSetStmtAttr(statement_, attribute, value, 0));
  };
  // The driver keeps the address of rows_fetched_ and writes to it on each fetch, so this object
  // must stay where it is while the statement is open.
  if (!set(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN)) ||
      !set(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block_capacity_)) ||
      !set(SQL_ATTR_ROWS_FETCHED_PTR, &rows_fetched_)) {
    error = StatementError();
    return false;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    Binding& binding = bindings_[i];
    if (binding.c_type == 0) continue;
    // The driver keeps pointers into both vectors, so neither may be resized once bound.
    binding.data.resize(binding.element_bytes * block_capacity_);
    binding.indicators.resize(block_capacity_);
    if (!OdbcOk(SQLBindCol(statement_, static_cast<SQLUSMALLINT>(i + 1), binding.c_type,
                           binding.data.data(), static_cast<SQLLEN>(binding.element_bytes),
                           binding.indicators.data()))) {
      error = StatementError();
      return false;
    }
    if (columns_[i].value_class == ValueClass::kInterval &&
        !SetIntervalPrecisions(i, binding.data.data(), error)) {
      return false;
    }
  }
  return true;
}

// Success with `rows` at 0 means the end of the result. Each fetch overwrites the bound arrays, so
// a block's cells must be used before the next call. With 1024 rows to a block, 2500 rows arrive
// as 1024, 1024 and 452.
bool OdbcResult::FetchBlock(size_t& rows, ProtocolError& error) {
  rows = 0;
  rows_fetched_ = 0;
  const SQLRETURN rc = SQLFetch(statement_);
  if (rc == SQL_NO_DATA) return true;
  if (!OdbcOk(rc)) {
    error = StatementError();
    return false;
  }
  // With nothing bound, Bind never registered rows_fetched_, so it stays 0 although a row was
  // fetched.
  rows = bindings_.empty() ? 1 : rows_fetched_;
  return true;
}

// `row` matters for bound columns alone; SQLGetData reads the cursor's current row. Unbound
// columns should be read once per row and in ascending order, as ODBC promises neither going back
// to an earlier column nor a second delivery of a finished value.
bool OdbcResult::GetCell(size_t row, size_t column, Cell& cell, ProtocolError& error) {
  if (bindings_.empty()) return ReadUnbound(column, cell, error);
  if (bindings_[column].c_type != 0) return ReadBound(row, column, cell, error);
  return ReadUnbound(column, cell, error);
}

bool OdbcResult::ReadBound(size_t row, size_t column, Cell& cell, ProtocolError& error) {
  const Binding& binding = bindings_[column];
  const SQLLEN indicator = binding.indicators[row];
  cell.is_null = indicator == SQL_NULL_DATA;
  if (cell.is_null) return true;
  const char* data = binding.data.data() + row * binding.element_bytes;
  const ProtocolColumn& desc = columns_[column];
  if (IsVariable(binding.c_type)) {
    // SQL_NO_TOTAL is negative and is tested before the cast. A value too long for its buffer
    // fails the read rather than being passed on cut: in a buffer of 41 bytes, UTF-8 text of 40
    // bytes fits and 41 does not.
    if (indicator == SQL_NO_TOTAL ||
        static_cast<size_t>(indicator) > binding.element_bytes - Terminator(binding.c_type)) {
      error.code = kErrorDataTruncated;
      error.message = Message("error.dataTruncated");
      error.detail = " (column " + desc.name + ")";
      return false;
    }
    // Bytes and UTF-8 text are read where the driver put them.
    if (binding.c_type == SQL_C_WCHAR) {
      std::string& text = texts_[column];
      text.clear();
      AppendUtf16AsUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(data),
                                            indicator / sizeof(SQLWCHAR)),
                        text);
      cell.bytes = text;
    } else {
      cell.bytes = std::string_view(data, indicator);
    }
    return true;
  }
  FillFixed(desc, data, cell);
  return true;
}

// Collects one value of any length into texts_[column]. The buffers are cleared but keep their
// capacity, so later rows seldom allocate.
bool OdbcResult::ReadVariable(size_t column, SQLSMALLINT c_type, bool& is_null,
                              ProtocolError& error) {
  std::string& text = texts_[column];
  text.clear();
  wide_.clear();
  is_null = false;
  std::vector<char>& chunk = piece_;
  // Allocated on the first unbound read, then shared by all columns.
  if (chunk.empty()) chunk.resize(kGetDataChunk);
  const size_t terminator = Terminator(c_type);
  while (true) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(statement_, static_cast<SQLUSMALLINT>(column + 1), c_type,
                                    chunk.data(), static_cast<SQLLEN>(chunk.size()), &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!OdbcOk(rc)) {
      error = StatementError();
      return false;
    }
    if (indicator == SQL_NULL_DATA) {
      is_null = true;
      return true;
    }
    // The indicator tells how much was left before this call, not how much was written. For 100000
    // bytes of UTF-8 the first call reports 100000 and delivers 65535, the second reports 34465
    // and ends the loop. With SQL_NO_TOTAL the piece is taken as full.
    const size_t room = chunk.size() - terminator;
    const bool more = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room;
    const size_t got = more ? room : static_cast<size_t>(indicator);
    if (c_type == SQL_C_WCHAR) {
      wide_.append(reinterpret_cast<const char16_t*>(chunk.data()), got / sizeof(SQLWCHAR));
    } else {
      text.append(chunk.data(), got);
    }
    if (!more) break;
  }
  // Converted once at the end, because a surrogate pair may be split between two pieces.
  if (c_type == SQL_C_WCHAR) AppendUtf16AsUtf8(wide_, text);
  return true;
}

// Variable data goes through ReadVariable; fixed-size values take a single call into a local
// buffer.
bool OdbcResult::ReadUnbound(size_t column, Cell& cell, ProtocolError& error) {
  const ProtocolColumn& desc = columns_[column];
  const auto column_number = static_cast<SQLUSMALLINT>(column + 1);
  if (IsCharacter(desc.value_class) || desc.value_class == ValueClass::kBytes ||
      desc.value_class == ValueClass::kLongBytes) {
    bool is_null = false;
    if (!ReadVariable(column, IsCharacter(desc.value_class) ? text_c_type_ : SQL_C_BINARY,
                      is_null, error)) {
      return false;
    }
    cell.is_null = is_null;
    cell.bytes = texts_[column];
    return true;
  }
  SQLSMALLINT c_type = 0;
  size_t bytes = 0;
  Layout(desc, c_type, bytes);
  // The type and precisions then come from the descriptor record Bind prepared; naming the
  // interval type here would bring the default precisions back.
  if (desc.value_class == ValueClass::kInterval) c_type = SQL_ARD_TYPE;
  // Structured values are only checked for NULL.
  alignas(8) char buffer[sizeof(SQL_INTERVAL_STRUCT) + sizeof(SQL_TIMESTAMP_STRUCT)] = {};
  SQLLEN indicator = 0;
  const SQLRETURN rc = SQLGetData(statement_, column_number, c_type, buffer,
                                  static_cast<SQLLEN>(bytes), &indicator);
  if (!OdbcOk(rc) && rc != SQL_NO_DATA) {
    error = StatementError();
    return false;
  }
  cell.is_null = rc == SQL_NO_DATA || indicator == SQL_NULL_DATA;
  if (cell.is_null) return true;
  // Has no case for structured values, so for them the cell gets nothing beyond is_null.
  FillFixed(desc, buffer, cell);
  return true;
}

// May be called repeatedly, as the destructor calls it too; the null handle prevents a second
// free. Close a result before its session disconnects, since SQLDisconnect frees the connection's
// statements.
void OdbcResult::Close() {
  if (statement_ == SQL_NULL_HSTMT) return;
  SQLFreeStmt(statement_, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  statement_ = SQL_NULL_HSTMT;
}

}  // namespace rowhaul::dm
