// The interface a database backend implements to plug into the access layer.
// A backend is registered under its driver name (see driver_registry.h); the
// access layer owns pooling, the retry rule and the conversion of values into
// column text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "sql/connection_descriptor.h"
#include "sql/tls_settings.h"

namespace rowhaul::sql {

// What a column's values are, in words every backend shares. Exactly typed
// files take their column types from it; the default files go by the type
// name. Each backend maps its own vocabulary (protocol type codes, type
// names, ODBC SQL types) onto it.
enum class ColumnKind {
  kOther,            // nothing better known: text of a few distinct values
  kSignedInteger,    // of `bit_width` bits: 8, 16, 32 or 64
  kUnsignedInteger,  // the same, unsigned
  kBoolean,          // truth values, delivered as 0 and 1
  kFloat32,
  kFloat64,
  kDecimal,          // of `precision` and `scale`, when the backend reports them
  kDate,
  kDateTime,         // a wall-clock date and time, without a zone
  kInstant,          // a point in time: in UTC, or with its offset
  kText,             // character data; also times of day and intervals, as text
  kEnumeration,      // text of a few distinct values, such as ENUM and SET
  kJson,             // JSON text
  kBytes,            // byte strings, passed on exactly
  kBits,             // a bit field of up to 64 bits, such as BIT(n)
};

// What a backend reports for one result column.
struct ColumnInfo {
  std::string name;
  std::string type_name;  // empty when the backend reports none
  bool nullable = false;  // false for NOT NULL or when nothing is reported
  ColumnKind kind = ColumnKind::kOther;
  int bit_width = 0;      // kSignedInteger, kUnsignedInteger
  // Size facts, zero when the backend reports none: the declared length
  // (characters or bytes; the bit count of BIT(n)), the precision and scale
  // of a decimal, and the fraction digits of a time type (in `scale`).
  int64_t length = 0;
  int precision = 0;
  int scale = 0;
};

// A point in time with a fixed offset from UTC.
struct TimePoint {
  int year = 0;  // -9999 to 9999; negative years are before Christ
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC
};

// One value as a backend delivers it. Views (`bytes`, `type_name`) stay valid
// until the next call of DriverRows::Next or Close. A kInt or kUint may carry
// its plain decimal text in `bytes` (no "+", no leading zeros, no "-0"), when
// the backend received it so; the column text is then that text, unprinted.
struct Value {
  enum class Kind {
    kNull,
    kBytes,      // byte string, passed on unchanged
    kText,       // text, passed on unchanged
    kInt,        // signed integer of any width
    kUint,       // unsigned integer of any width
    kFloat32,
    kFloat64,
    kBool,
    kTime,
    kUnsupported,  // a structured value; scanning it fails
  };

  Kind kind = Kind::kNull;
  std::string_view bytes;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float64_value = 0;
  float float32_value = 0;
  bool bool_value = false;
  TimePoint time;
  std::string_view type_name;  // kUnsupported: the value's type, for messages
};

// An open result on one connection. The connection stays busy until Close.
class DriverRows {
 public:
  virtual ~DriverRows() = default;

  // Column descriptions in result order; empty for a statement without a
  // result set.
  virtual const std::vector<ColumnInfo>& Columns() const = 0;

  // Fills `values` (one per column) with the next row. Returns false at the
  // end of the rows or on error; Error() then tells which.
  virtual bool Next(std::span<Value> values) = 0;

  // The error that ended Next, or Ok after the last row. A broken connection
  // is reported with StatusCode::kBadConnection, in the driver's own words
  // (they reach the user as they are).
  virtual Status Error() const = 0;

  // Ends the result; rows not yet read are discarded. Safe to call twice.
  virtual void Close() = 0;
};

// One connection to the server, used by one operation at a time.
class DriverConn {
 public:
  virtual ~DriverConn() = default;

  // Checks that the connection works.
  virtual Status Ping() = 0;

  // Sends `query` as it is. A broken connection is reported with
  // StatusCode::kBadConnection before anything reached the server.
  virtual Result<std::unique_ptr<DriverRows>> Query(std::string_view query) = 0;

  // Asked before a pooled connection is reused; sends nothing to the server.
  // False when the connection is already known to be broken.
  virtual bool IsValid() const = 0;
};

// Made from a connection string when the handle is opened; makes connections.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual Result<std::unique_ptr<DriverConn>> Connect() = 0;
};

// What the caller sets for every connection of a handle, besides the
// connection string.
struct OpenOptions {
  // A limit on connecting and on each wait for the server's next packet;
  // zero: wait as long as the server takes.
  std::chrono::milliseconds timeout{0};
  // The command-line settings the driver declares (Driver::CommandLineSettings)
  // by name, those given with a value that is not empty.
  std::map<std::string, std::string, std::less<>> settings;
  // Deliver values in their native form, for exactly typed files: integers
  // as kInt/kUint, floats as kFloat32/kFloat64, DECIMAL/NUMERIC and TIME as
  // their exact kText, DATE/DATETIME/TIMESTAMP as kTime (a zero date keeps
  // its month or day 0; TIMESTAMP values in UTC), byte strings as kBytes.
  // MySQL reads results over the binary protocol with the session time zone
  // set to UTC. Off: the text forms the default files are made from.
  bool native_values = false;
  // How to secure the connection; nullopt: nothing was asked, and the
  // backend keeps its own default. A backend that cannot honour the
  // settings refuses them when the connector is opened.
  std::optional<TlsSettings> tls;
  // A local socket to reach the server through instead of host and port;
  // empty: none. Refused, like `tls`, by a backend without sockets.
  std::string socket;
  // For logins that encrypt the password with the server's RSA key when the
  // connection has no TLS (MySQL's sha256 methods): the key's PEM file, and
  // whether the key may be asked of the server over the plain connection,
  // where a man in the middle could answer with his own. Refused, like
  // `tls`, by a backend without such logins.
  std::string server_public_key_path;
  bool request_server_public_key = true;
  // Called, when not empty, with a line that says how each new connection
  // is secured, once its login succeeded; possibly from several threads.
  std::function<void(std::string_view)> report_channel;
};

// How every connection of a run comes to read one snapshot of the data:
// `lock` on one connection, `begin` on each, then `unlock` on the first.
struct SnapshotStatements {
  std::string lock;
  std::vector<std::string> begin;
  std::string unlock;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Checks the connection string; makes no connection.
  virtual Result<std::unique_ptr<Connector>> OpenConnector(std::string_view dsn,
                                                           const OpenOptions& options) = 0;

  // The connection string OpenConnector reads for `descriptor`.
  virtual std::string ConnectionString(const ConnectionDescriptor& descriptor) const = 0;

  // Names of the command-line options the driver reads (through
  // OpenOptions::settings). They are declared whichever driver a run uses,
  // so that a command line parses the same way for every driver.
  virtual std::vector<std::string> CommandLineSettings() const { return {}; }

  // `name` as a quoted identifier of the server's SQL, naming a column and
  // nothing else, or an error saying why the server could not take it.
  virtual Result<std::string> QuoteIdentifier(std::string_view name) const = 0;

  // The statements that give several connections one snapshot; nullopt
  // when the backend has none.
  virtual std::optional<SnapshotStatements> ConsistentSnapshot() const { return std::nullopt; }

  // A query whose one value names the session's time zone, in which the
  // server renders and compares TIMESTAMP values; nullopt when the backend
  // has none.
  virtual std::optional<std::string> SessionTimeZoneQuery() const { return std::nullopt; }
};

}  // namespace rowhaul::sql
