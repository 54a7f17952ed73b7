// A result read over the binary protocol: the query runs as a server-side
// prepared statement and its rows are streamed one at a time, each value
// arriving in its native C type (integers, floats, dates and times as
// numbers, decimals and byte strings as sent).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <mysql.h>

#include "sql/driver.h"

namespace rowhaul::mysql {

class Connection;

class StatementResult : public sql::DriverRows {
 public:
  // Prepares and executes `query`. Gives null (and no error) when the
  // server cannot prepare this kind of statement; the caller then sends it
  // as a text query.
  static Result<std::unique_ptr<StatementResult>> Run(Connection& connection,
                                                      std::string_view query);
  ~StatementResult() override;

  const std::vector<sql::ColumnInfo>& Columns() const override { return columns_; }
  bool Next(std::span<sql::Value> values) override;
  Status Error() const override { return error_; }
  void Close() override;

 private:
  // How a column's values are bound and delivered.
  enum class Form { kNull, kSigned, kUnsigned, kFloat32, kFloat64, kDateTime, kTime, kBytes };

  // One column's receiving buffers; MYSQL_BIND points into it, so columns
  // never move once bound.
  struct BoundColumn {
    Form form = Form::kBytes;
    unsigned int fraction_digits = 0;  // kTime
    int integer_bytes = 8;  // kSigned, kUnsigned: the width the server sends
    int64_t integer = 0;
    float float32 = 0;
    double float64 = 0;
    MYSQL_TIME time{};
    std::string bytes;  // kBytes: grown when a value does not fit; kTime: its text
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool truncated = 0;
  };

  StatementResult(Connection& connection, MYSQL_STMT* statement);

  // Binds every column of the result `metadata` describes.
  Status BindColumns(MYSQL_RES* metadata);
  // Fetches the whole of each value the buffer was too short for.
  Status FetchTruncated();
  void Deliver(BoundColumn& column, sql::Value& value);
  // The statement's error after a failed call; marks a lost connection.
  Status Failure();

  Connection& connection_;
  MYSQL_STMT* statement_;
  std::vector<sql::ColumnInfo> columns_;
  std::vector<BoundColumn> bound_;
  std::vector<MYSQL_BIND> binds_;
  Status error_;
  bool closed_ = false;
};

}  // namespace rowhaul::mysql
