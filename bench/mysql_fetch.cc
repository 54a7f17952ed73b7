// What the server and Connector/C cost to deliver a result, with nothing
// kept: the floor under a copy through --driver=mysql. Connects, runs one
// query and fetches every row, in one of the two protocols:
//   text    mysql_real_query + mysql_use_result + mysql_fetch_row (the
//           default copy's path: every value arrives as its text)
//   binary  a prepared statement fetched row by row without a cursor (the
//           path of --exact-types: integers, floating point, dates and
//           times arrive as native values, the rest as bytes)
// Every value's bytes are touched (summed), so the fetch cannot be skipped.
//
//   mysql_fetch text|binary HOST PORT USER DATABASE QUERY
//
// The password, if any, comes from MYSQL_PWD. Prints the number of rows on
// standard output; exits 1 on any client error.
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int Fail(MYSQL* connection, const char* what) {
  std::fprintf(stderr, "mysql_fetch: %s: %s\n", what, mysql_error(connection));
  return 1;
}

int FailStatement(MYSQL_STMT* statement, const char* what) {
  std::fprintf(stderr, "mysql_fetch: %s: %s\n", what, mysql_stmt_error(statement));
  return 1;
}

// Sums the bytes of a value so that the compiler keeps every read.
unsigned Touch(const char* bytes, unsigned long length) {
  unsigned sum = 0;
  for (unsigned long at = 0; at < length; ++at)
    sum += static_cast<unsigned char>(bytes[at]);
  return sum;
}

int FetchText(MYSQL* connection, const std::string& query, unsigned long long* rows,
              unsigned* checksum) {
  if (mysql_real_query(connection, query.data(), query.size()) != 0) {
    return Fail(connection, "query");
  }
  MYSQL_RES* result = mysql_use_result(connection);
  if (result == nullptr) return Fail(connection, "use result");
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned column = 0; column < columns; ++column) {
      if (row[column] != nullptr) *checksum += Touch(row[column], lengths[column]);
    }
    ++*rows;
  }
  const bool failed = mysql_errno(connection) != 0;
  mysql_free_result(result);
  return failed ? Fail(connection, "fetch") : 0;
}

// One bound column: native types into their own buffer, the rest as bytes
// into a buffer that grows when a value does not fit.
struct BoundColumn {
  std::vector<char> buffer;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

void BindColumn(const MYSQL_FIELD& field, BoundColumn& column, MYSQL_BIND& bind) {
  std::memset(&bind, 0, sizeof bind);
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      column.buffer.resize(sizeof(long long));
      break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      bind.buffer_type = MYSQL_TYPE_DOUBLE;
      column.buffer.resize(sizeof(double));
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIME:
      bind.buffer_type = field.type;
      column.buffer.resize(sizeof(MYSQL_TIME));
      break;
    default:
      bind.buffer_type = MYSQL_TYPE_STRING;
      column.buffer.resize(256);
      break;
  }
  bind.buffer = column.buffer.data();
  bind.buffer_length = column.buffer.size();
  bind.length = &column.length;
  bind.is_null = &column.is_null;
  bind.error = &column.error;
}

int FetchBinary(MYSQL* connection, const std::string& query, unsigned long long* rows,
                unsigned* checksum) {
  std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> statement(
      mysql_stmt_init(connection), &mysql_stmt_close);
  if (!statement) return Fail(connection, "statement");
  if (mysql_stmt_prepare(statement.get(), query.data(), query.size()) != 0) {
    return FailStatement(statement.get(), "prepare");
  }
  if (mysql_stmt_execute(statement.get()) != 0)
    return FailStatement(statement.get(), "execute");
  MYSQL_RES* metadata = mysql_stmt_result_metadata(statement.get());
  if (metadata == nullptr) return FailStatement(statement.get(), "metadata");
  const unsigned count = mysql_num_fields(metadata);
  const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  std::vector<BoundColumn> columns(count);
  std::vector<MYSQL_BIND> binds(count);
  for (unsigned column = 0; column < count; ++column) {
    BindColumn(fields[column], columns[column], binds[column]);
  }
  mysql_free_result(metadata);
  if (mysql_stmt_bind_result(statement.get(), binds.data()) != 0) {
    return FailStatement(statement.get(), "bind");
  }
  for (;;) {
    const int fetched = mysql_stmt_fetch(statement.get());
    if (fetched == MYSQL_NO_DATA) break;
    if (fetched == 1) return FailStatement(statement.get(), "fetch");
    for (unsigned column = 0; column < count; ++column) {
      BoundColumn& value = columns[column];
      if (value.is_null) continue;
      if (fetched == MYSQL_DATA_TRUNCATED && value.length > value.buffer.size()) {
        // A long value: read it whole into a buffer grown to fit.
        std::vector<char> whole(value.length);
        MYSQL_BIND piece = binds[column];
        piece.buffer = whole.data();
        piece.buffer_length = whole.size();
        if (mysql_stmt_fetch_column(statement.get(), &piece, column, 0) != 0) {
          return FailStatement(statement.get(), "fetch column");
        }
        *checksum += Touch(whole.data(), whole.size());
        continue;
      }
      const unsigned long used = binds[column].buffer_type == MYSQL_TYPE_STRING
                                     ? value.length
                                     : value.buffer.size();
      *checksum += Touch(value.buffer.data(), used);
    }
    ++*rows;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: mysql_fetch text|binary HOST PORT USER DATABASE QUERY\n");
    return 2;
  }
  const std::string protocol = argv[1];
  if (protocol != "text" && protocol != "binary") {
    std::fprintf(stderr, "mysql_fetch: protocol must be text or binary\n");
    return 2;
  }
  MYSQL* connection = mysql_init(nullptr);
  if (connection == nullptr) return 1;
  const char* password = std::getenv("MYSQL_PWD");
  if (mysql_real_connect(connection, argv[2], argv[4], password, argv[5],
                         static_cast<unsigned>(std::atoi(argv[3])), nullptr,
                         0) == nullptr) {
    return Fail(connection, "connect");
  }
  unsigned long long rows = 0;
  unsigned checksum = 0;
  const int status = protocol == "text"
                         ? FetchText(connection, argv[6], &rows, &checksum)
                         : FetchBinary(connection, argv[6], &rows, &checksum);
  mysql_close(connection);
  if (status != 0) return status;
  std::printf("%llu\n", rows);
  std::fprintf(stderr, "checksum %u\n", checksum);
  return 0;
}
