// One login session with a MySQL-protocol server, on MariaDB Connector/C.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "backends/mysql/dsn.h"
#include "sql/driver.h"

struct st_mysql;

namespace rowhaul::mysql {

class Connection : public sql::DriverConn {
 public:
  // Dials, logs in and sets up the session (utf8mb4, keep-alive). An empty
  // user name is refused before dialing. From `options`: the timeout, when
  // not zero, limits connecting and each wait for the server (Connector/C
  // counts it in whole seconds); with native values the session time zone
  // is UTC and queries run as prepared statements, read over the binary
  // protocol; a socket replaces host and port; the TLS settings, when
  // given, secure the connection.
  static Result<std::unique_ptr<Connection>> Open(const DsnConfig& config,
                                                  const sql::OpenOptions& options = {});
  ~Connection() override;

  Status Ping() override;
  Result<std::unique_ptr<sql::DriverRows>> Query(std::string_view query) override;
  bool IsValid() const override { return !broken_; }

 private:
  Connection(st_mysql* mysql, bool native_values)
      : mysql_(mysql), native_values_(native_values) {}

  // Sets the session's character set, and its time zone for native values.
  Status SetUpSession();

  // The query's result over the text protocol.
  Result<std::unique_ptr<sql::DriverRows>> TextQuery(std::string_view query);

  // True when the server has closed its end (or sent something unasked)
  // while the connection sat idle.
  bool PeerClosed() const;

  st_mysql* mysql_;
  const bool native_values_;
  bool broken_ = false;
  bool busy_ = false;  // a result is open
  friend class ResultSet;
  friend class StatementResult;
};

}  // namespace rowhaul::mysql
