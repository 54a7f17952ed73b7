#include "backends/mysql/statement_result.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <bit>
#include <cstdio>

#include "backends/mysql/column_type.h"
#include "backends/mysql/connection.h"
#include "backends/mysql/errors.h"
#include "backends/mysql/field_facts.h"

namespace rowhaul::mysql {
namespace {

// A byte-string buffer starts this small and grows to the longest value
// met; declared lengths (4 GiB for LONGBLOB) say nothing useful.
constexpr unsigned long kInitialBytes = 256;

bool IsClientError(unsigned int number) {
  return (number >= 2000 && number <= 2999) || (number >= 5000 && number <= 5999);
}

// The type name, with MariaDB's JSON (a LONGTEXT marked with the format
// "json") named as such.
std::string NativeTypeName(const MYSQL_FIELD& field) {
  MARIADB_CONST_STRING format{};
  if (mariadb_field_attr(&format, &field, MARIADB_FIELD_ATTR_FORMAT_NAME) == 0 &&
      std::string_view(format.str, format.length) == "json") {
    return "JSON";
  }
  return TypeName({static_cast<int>(field.type), field.flags, field.charsetnr});
}

// The bytes of each integer type in the binary protocol (MEDIUMINT as 4).
int IntegerBytes(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY: return 1;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: return 2;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: return 4;
    default: return 8;
  }
}

// The low `bytes` of `stored` (little-endian, the rest zero) as a signed
// number.
int64_t SignExtended(int64_t stored, int bytes) {
  static_assert(std::endian::native == std::endian::little);
  const int unused_bits = 64 - 8 * bytes;
  return static_cast<int64_t>(static_cast<uint64_t>(stored) << unused_bits) >> unused_bits;
}

// "[-]HH:MM:SS[.ffffff]" as the server writes a TIME, hours past 24 included.
void FormatTime(const MYSQL_TIME& time, unsigned int fraction_digits, std::string* out) {
  char text[48];
  const unsigned long hours = static_cast<unsigned long>(time.day) * 24 + time.hour;
  int length = std::snprintf(text, sizeof text, "%s%02lu:%02u:%02u", time.neg ? "-" : "",
                             hours, time.minute, time.second);
  if (fraction_digits > 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%06lu", time.second_part % 1000000);
    length += std::snprintf(text + length, sizeof text - length, ".%.*s",
                            static_cast<int>(std::min(fraction_digits, 6u)), fraction);
  }
  out->assign(text, length);
}

}  // namespace

Result<std::unique_ptr<StatementResult>> StatementResult::Run(Connection& connection,
                                                              std::string_view query) {
  MYSQL_STMT* statement = mysql_stmt_init(connection.mysql_);
  if (statement == nullptr) return LastError(connection.mysql_);
  std::unique_ptr<StatementResult> result(new StatementResult(connection, statement));
  if (mysql_stmt_prepare(statement, query.data(), query.size()) != 0) {
    const unsigned int number = mysql_stmt_errno(statement);
    if (number == ER_UNSUPPORTED_PS) return std::unique_ptr<StatementResult>();
    // Preparing changes nothing on the server, so a connection found lost
    // here may be retried on another one, as a text query that was never
    // sent.
    if (IsConnectionLost(number)) {
      ROWHAUL_MYSQL_LOG(mysql_stmt_error(statement));
      connection.broken_ = true;
      return Status::BadConnection("invalid connection");
    }
    return result->Failure();
  }
  if (mysql_stmt_execute(statement) != 0) return result->Failure();
  // Without metadata the statement returned no rows.
  if (MYSQL_RES* metadata = mysql_stmt_result_metadata(statement)) {
    const Status bound = result->BindColumns(metadata);
    mysql_free_result(metadata);
    ROWHAUL_RETURN_IF_ERROR(bound);
  }
  connection.busy_ = true;
  return result;
}

StatementResult::StatementResult(Connection& connection, MYSQL_STMT* statement)
    : connection_(connection), statement_(statement) {}

StatementResult::~StatementResult() {
  Close();
  mysql_stmt_close(statement_);
}

Status StatementResult::BindColumns(MYSQL_RES* metadata) {
  const unsigned int count = mysql_num_fields(metadata);
  const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  columns_.reserve(count);
  bound_.resize(count);
  binds_.assign(count, MYSQL_BIND{});
  for (unsigned int i = 0; i < count; ++i) {
    const MYSQL_FIELD& field = fields[i];
    sql::ColumnInfo& info = columns_.emplace_back();
    info.name.assign(field.name, field.name_length);
    info.type_name = NativeTypeName(field);
    info.nullable = (field.flags & NOT_NULL_FLAG) == 0;
    FillSizeFacts(field, info);
    SetColumnKind(info);

    BoundColumn& column = bound_[i];
    MYSQL_BIND& bind = binds_[i];
    bind.is_null = &column.is_null;
    bind.error = &column.truncated;
    bind.length = &column.length;
    switch (field.type) {
      case MYSQL_TYPE_TINY:
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_YEAR:
        // Bound at the width the server sends, so the client library copies
        // the bytes without converting them; Deliver widens them.
        column.form = (field.flags & UNSIGNED_FLAG) ? Form::kUnsigned : Form::kSigned;
        column.integer_bytes = IntegerBytes(field.type);
        bind.buffer_type = field.type;
        bind.buffer = &column.integer;
        bind.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
        break;
      case MYSQL_TYPE_FLOAT:
        column.form = Form::kFloat32;
        bind.buffer_type = MYSQL_TYPE_FLOAT;
        bind.buffer = &column.float32;
        break;
      case MYSQL_TYPE_DOUBLE:
        column.form = Form::kFloat64;
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &column.float64;
        break;
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_NEWDATE:
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
        column.form = Form::kDateTime;
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = &column.time;
        break;
      case MYSQL_TYPE_TIME:
        column.form = Form::kTime;
        column.fraction_digits = static_cast<unsigned int>(info.scale);
        bind.buffer_type = MYSQL_TYPE_TIME;
        bind.buffer = &column.time;
        break;
      case MYSQL_TYPE_NULL:
        column.form = Form::kNull;
        bind.buffer_type = MYSQL_TYPE_NULL;
        break;
      default:
        // Decimals arrive as their exact text; the rest as the bytes sent.
        column.form = Form::kBytes;
        column.bytes.resize(kInitialBytes);
        bind.buffer_type = MYSQL_TYPE_BLOB;
        bind.buffer = column.bytes.data();
        bind.buffer_length = kInitialBytes;
        break;
    }
  }
  if (mysql_stmt_bind_result(statement_, binds_.data()) != 0) return Failure();
  return Status::Ok();
}

Status StatementResult::FetchTruncated() {
  bool rebind = false;
  for (size_t i = 0; i < bound_.size(); ++i) {
    BoundColumn& column = bound_[i];
    if (!column.truncated) continue;
    if (column.form != Form::kBytes) {
      return Status::Error("mysql: value of column " + columns_[i].name +
                           " does not fit its native type");
    }
    column.bytes.resize(column.length);
    MYSQL_BIND& bind = binds_[i];
    bind.buffer = column.bytes.data();
    bind.buffer_length = column.length;
    if (mysql_stmt_fetch_column(statement_, &bind, static_cast<unsigned int>(i), 0) != 0) {
      return Failure();
    }
    column.truncated = 0;
    rebind = true;
  }
  // Later rows go straight into the grown buffers.
  if (rebind && mysql_stmt_bind_result(statement_, binds_.data()) != 0) return Failure();
  return Status::Ok();
}

bool StatementResult::Next(std::span<sql::Value> values) {
  if (closed_ || bound_.empty() || !error_.ok()) return false;
  const int fetched = mysql_stmt_fetch(statement_);
  if (fetched == MYSQL_NO_DATA) return false;
  if (fetched == 1) {
    error_ = Failure();
    return false;
  }
  if (fetched == MYSQL_DATA_TRUNCATED) {
    error_ = FetchTruncated();
    if (!error_.ok()) return false;
  }
  for (size_t i = 0; i < bound_.size() && i < values.size(); ++i) Deliver(bound_[i], values[i]);
  return true;
}

void StatementResult::Deliver(BoundColumn& column, sql::Value& value) {
  using Kind = sql::Value::Kind;
  if (column.is_null || column.form == Form::kNull) {
    value = sql::Value{};
    return;
  }
  switch (column.form) {
    case Form::kNull: break;
    case Form::kSigned:
      value.kind = Kind::kInt;
      value.int_value = SignExtended(column.integer, column.integer_bytes);
      value.bytes = {};  // no server text held: the value is formatted
      break;
    case Form::kUnsigned:
      value.kind = Kind::kUint;
      value.uint_value = static_cast<uint64_t>(column.integer);
      value.bytes = {};
      break;
    case Form::kFloat32:
      value.kind = Kind::kFloat32;
      value.float32_value = column.float32;
      break;
    case Form::kFloat64:
      value.kind = Kind::kFloat64;
      value.float64_value = column.float64;
      break;
    case Form::kDateTime:
      value.kind = Kind::kTime;
      value.time = {.year = static_cast<int>(column.time.year),
                    .month = static_cast<int>(column.time.month),
                    .day = static_cast<int>(column.time.day),
                    .hour = static_cast<int>(column.time.hour),
                    .minute = static_cast<int>(column.time.minute),
                    .second = static_cast<int>(column.time.second),
                    .nanosecond = static_cast<int32_t>(column.time.second_part * 1000),
                    .offset_minutes = 0};
      break;
    case Form::kTime:
      FormatTime(column.time, column.fraction_digits, &column.bytes);
      value.kind = Kind::kText;
      value.bytes = column.bytes;
      break;
    case Form::kBytes:
      value.kind = Kind::kBytes;
      value.bytes = std::string_view(column.bytes.data(), column.length);
      break;
  }
}

Status StatementResult::Failure() {
  unsigned int number = mysql_stmt_errno(statement_);
  std::string message = mysql_stmt_error(statement_);
  std::string sqlstate = mysql_stmt_sqlstate(statement_);
  // A fetch that fails on the connection (a server error in place of a row,
  // a read that timed out or lost the server) may leave its error there
  // alone, the statement's number still 0.
  if (number == 0) {
    number = mysql_errno(connection_.mysql_);
    message = mysql_error(connection_.mysql_);
    sqlstate = mysql_sqlstate(connection_.mysql_);
  }
  if (number == 0) return Status::Error("mysql: the statement failed without an error");
  if (!IsClientError(number)) return Status::Error(ServerErrorText(number, sqlstate, message));
  if (IsConnectionLost(number)) {
    connection_.broken_ = true;
    ROWHAUL_MYSQL_LOG(message);
    return Status::BadConnection("invalid connection");
  }
  if (number == CR_COMMANDS_OUT_OF_SYNC) {
    return Status::Error("commands out of sync. You can't run this command now");
  }
  return Status::Error(message);
}

void StatementResult::Close() {
  if (closed_) return;
  closed_ = true;
  // Freeing an unbuffered result reads and discards the rows still pending,
  // then any further results of the statement.
  if (!connection_.broken_) {
    mysql_stmt_free_result(statement_);
    while (!connection_.broken_ && mysql_stmt_more_results(statement_)) {
      if (mysql_stmt_next_result(statement_) != 0) {
        if (IsConnectionLost(mysql_stmt_errno(statement_))) connection_.broken_ = true;
        break;
      }
      mysql_stmt_free_result(statement_);
    }
  }
  if (IsConnectionLost(mysql_stmt_errno(statement_)) ||
      IsConnectionLost(mysql_errno(connection_.mysql_))) {
    connection_.broken_ = true;
  }
  connection_.busy_ = false;
}

}  // namespace rowhaul::mysql
