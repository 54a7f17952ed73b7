// The protocol layer under the DM client: how a connection is made and
// statements run on the server. The client layer (dm_connector, dm_conn,
// dm_rows) holds every DM rule; this layer only moves data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backends/dm/dm_value_text.h"
#include "base/status.h"

namespace rowhaul::dm {

// How the client treats a column's values.
enum class ValueClass {
  kText,         // character data, as UTF-8
  kLongText,     // character large object, read whole
  kInt,          // integer of any width
  kUint,         // unsigned integer of any width
  kBit,          // bit: a signed 8-bit integer
  kBool,         // truth value
  kFloat32,
  kFloat64,
  kDecimal,      // decimal text, normalised by the client
  kDate,         // date fields
  kTimestamp,    // date and time fields
  kTimeText,     // time of day as text (keeps its fraction)
  kZonedText,    // date and/or time with a UTC offset, as text
  kInterval,
  kBytes,
  kLongBytes,    // binary large object, read whole
  kStructured,   // object, array or cursor: cannot be scanned
};

struct ProtocolColumn {
  std::string name;
  std::string type_name;
  int sql_type = 0;
  uint64_t size = 0;
  int scale = 0;
  int leading_precision = 0;  // intervals
  bool nullable = true;
  ValueClass value_class = ValueClass::kText;
  IntervalKind interval_kind = IntervalKind::kOther;
};

// One value of the current block, as the protocol layer decoded it.
struct Cell {
  bool is_null = true;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float64_value = 0;
  float float32_value = 0;
  std::string_view bytes;  // kText (UTF-8), kBytes, decimal and time texts
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t nanosecond = 0;
  IntervalValue interval;  // kind and fields; precision and scale from the column
};

// An error of the server or the protocol; `broken` when the connection is
// lost and cannot be used again.
struct ProtocolError {
  int code = 0;
  std::string message;
  std::string detail;
  bool broken = false;
};

// The open result of one statement.
class ProtocolResult {
 public:
  virtual ~ProtocolResult() = default;
  virtual const std::vector<ProtocolColumn>& Columns() const = 0;
  // Fetches the next block; returns its number of rows, 0 at the end.
  virtual bool FetchBlock(size_t& rows, ProtocolError& error) = 0;
  // Decodes the value at `row` of the current block into `cell`, setting
  // `is_null` and the fields of the column's value class only. Large objects
  // are read here, whole. Views stay valid until the next call.
  virtual bool GetCell(size_t row, size_t column, Cell& cell, ProtocolError& error) = 0;
  virtual void Close() = 0;
};

struct LoginParams {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  int connect_timeout_ms = 0;
  int socket_timeout_ms = 0;
  int query_timeout_ms = 0;  // a limit on each statement's execution; 0: none
  bool auto_commit = true;
  // Lets the driver rewrite ODBC escapes ({fn ...}, {d '...'}, {call ...}).
  bool escape_processing = false;
};

class ProtocolSession {
 public:
  virtual ~ProtocolSession() = default;
  // Opens the connection and logs in.
  virtual bool Connect(const LoginParams& params, ProtocolError& error) = 0;
  // Runs a statement; `result` stays null when it produced no result set.
  virtual bool Execute(std::string_view statement, std::unique_ptr<ProtocolResult>& result,
                       ProtocolError& error) = 0;
  virtual void Close() = 0;
};

}  // namespace rowhaul::dm
