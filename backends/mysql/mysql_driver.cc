#include "backends/mysql/mysql_driver.h"

#include <mysql.h>

#include <memory>

#include "backends/mysql/connection.h"
#include "backends/mysql/dsn.h"
#include "sql/driver_registry.h"
#include "sql/identifier_quote.h"

namespace rowhaul::mysql {
namespace {

class MysqlConnector : public sql::Connector {
 public:
  MysqlConnector(DsnConfig config, sql::OpenOptions options)
      : config_(std::move(config)), options_(std::move(options)) {}

  Result<std::unique_ptr<sql::DriverConn>> Connect() override {
    Result<std::unique_ptr<Connection>> connection = Connection::Open(config_, options_);
    if (!connection.ok()) return connection.status();
    return std::unique_ptr<sql::DriverConn>(std::move(connection).value());
  }

 private:
  const DsnConfig config_;
  const sql::OpenOptions options_;
};

class MysqlDriver : public sql::Driver {
 public:
  Result<std::unique_ptr<sql::Connector>> OpenConnector(
      std::string_view dsn, const sql::OpenOptions& options) override {
    Result<DsnConfig> config = ParseDsn(dsn);
    if (!config.ok()) return config.status();
    return std::unique_ptr<sql::Connector>(
        std::make_unique<MysqlConnector>(std::move(config).value(), options));
  }

  // The password goes in as it is, whichever way it was given: the string
  // is divided at its last "@" and last "/", so it may hold any byte.
  // A bare IPv6 address (host=::1, as the mariadb client takes it, the
  // port being a key of its own) is bracketed, so that its colons are not
  // read as the port's.
  std::string ConnectionString(const sql::ConnectionDescriptor& d) const override {
    const bool bare_ipv6 =
        d.host.find(':') != std::string::npos && !d.host.starts_with('[');
    const std::string host = bare_ipv6 ? "[" + d.host + "]" : d.host;
    return d.user + ":" + d.password + "@tcp(" + host + ":" + d.port + ")/" + d.database +
           "?charset=utf8";
  }

  // Backticks quote in every SQL mode (ANSI_QUOTES only adds double
  // quotes); the server refuses names past the basic plane and names that
  // end with a space.
  Result<std::string> QuoteIdentifier(std::string_view name) const override {
    return sql::QuoteIdentifierWith(
        name, {.quote = '`', .basic_plane_only = true, .no_trailing_space = true});
  }

  // The read lock stops writes only while the connections start their
  // snapshots; those then see the data as it was at that moment.
  std::optional<sql::SnapshotStatements> ConsistentSnapshot() const override {
    return sql::SnapshotStatements{
        .lock = "FLUSH TABLES WITH READ LOCK",
        .begin = {"SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                  "START TRANSACTION WITH CONSISTENT SNAPSHOT"},
        .unlock = "UNLOCK TABLES"};
  }

  // SYSTEM names no zone: the server's own then decides.
  std::optional<std::string> SessionTimeZoneQuery() const override {
    return "SELECT IF(@@session.time_zone = 'SYSTEM', CONCAT('SYSTEM (', @@system_time_zone, "
           "')'), @@session.time_zone)";
  }
};

}  // namespace

void RegisterMysqlDriver() {
  // Connector/C's global state is set up once, before any thread connects.
  mysql_library_init(0, nullptr, nullptr);
  sql::RegisterDriver("mysql", std::make_shared<MysqlDriver>());
}

}  // namespace rowhaul::mysql
