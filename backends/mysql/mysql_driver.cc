#include "backends/mysql/mysql_driver.h"

#include <mysql.h>

#include <memory>

#include "backends/mysql/connection.h"
#include "backends/mysql/dsn.h"
#include "sql/driver_registry.h"

namespace rowhaul::mysql {
namespace {

class MysqlConnector : public sql::Connector {
 public:
  MysqlConnector(DsnConfig config, std::chrono::milliseconds timeout, bool native_values)
      : config_(std::move(config)), timeout_(timeout), native_values_(native_values) {}

  Result<std::unique_ptr<sql::DriverConn>> Connect() override {
    Result<std::unique_ptr<Connection>> connection = Connection::Open(config_, timeout_, native_values_);
    if (!connection.ok()) return connection.status();
    return std::unique_ptr<sql::DriverConn>(std::move(connection).value());
  }

 private:
  const DsnConfig config_;
  const std::chrono::milliseconds timeout_;
  const bool native_values_;
};

class MysqlDriver : public sql::Driver {
 public:
  Result<std::unique_ptr<sql::Connector>> OpenConnector(
      std::string_view dsn, const sql::OpenOptions& options) override {
    Result<DsnConfig> config = ParseDsn(dsn);
    if (!config.ok()) return config.status();
    return std::unique_ptr<sql::Connector>(
        std::make_unique<MysqlConnector>(std::move(config).value(), options.timeout,
                                         options.native_values));
  }
};

}  // namespace

void RegisterMysqlDriver() {
  // Connector/C's global state is set up once, before any thread connects.
  mysql_library_init(0, nullptr, nullptr);
  sql::RegisterDriver("mysql", std::make_shared<MysqlDriver>());
}

}  // namespace rowhaul::mysql
