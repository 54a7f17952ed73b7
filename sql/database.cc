#include "sql/database.h"

#include <string>

#include "base/quote.h"
#include "sql/connection_pool.h"
#include "sql/driver_registry.h"

namespace rowhaul::sql {
namespace {

// Two attempts on a pooled or new connection, then one on a new connection.
constexpr int kAttempts = 3;

ConnectionPool::Strategy StrategyFor(int attempt) {
  return attempt + 1 < kAttempts ? ConnectionPool::Strategy::kCachedOrNew
                                 : ConnectionPool::Strategy::kAlwaysNew;
}

// The text a broken connection reaches the caller with.
Status Surface(Status status) {
  if (status.is_bad_connection()) return Status::BadConnection(kBadConnectionText);
  return status;
}

}  // namespace

Result<std::unique_ptr<Database>> Database::Open(std::string_view driver_name,
                                                 std::string_view dsn,
                                                 const OpenOptions& options) {
  std::shared_ptr<Driver> driver = LookupDriver(driver_name);
  if (driver == nullptr) {
    return Status::Error("sql: unknown driver " + Quote(driver_name) +
                         " (forgotten import?)");
  }
  Result<std::unique_ptr<Connector>> connector = driver->OpenConnector(dsn, options);
  if (!connector.ok()) return connector.status();
  return std::unique_ptr<Database>(
      new Database(std::make_unique<ConnectionPool>(std::move(connector).value())));
}

Database::Database(std::unique_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

Database::~Database() = default;

Status Database::Ping() {
  Status last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Result<std::unique_ptr<DriverConn>> conn = pool_->Get(StrategyFor(attempt));
    if (!conn.ok()) {
      last = conn.status();
      if (last.is_bad_connection()) continue;
      return last;
    }
    // The check itself is made once, whatever it reports.
    Status status = (*conn)->Ping();
    pool_->Put(std::move(conn).value(), status.is_bad_connection());
    return Surface(std::move(status));
  }
  return Surface(std::move(last));
}

Result<std::unique_ptr<Rows>> Database::Query(std::string_view query) {
  Status last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Result<std::unique_ptr<DriverConn>> conn = pool_->Get(StrategyFor(attempt));
    if (!conn.ok()) {
      last = conn.status();
      if (last.is_bad_connection()) continue;
      return last;
    }
    Result<std::unique_ptr<DriverRows>> driver_rows = (*conn)->Query(query);
    if (!driver_rows.ok()) {
      last = driver_rows.status();
      pool_->Put(std::move(conn).value(), last.is_bad_connection());
      if (last.is_bad_connection()) continue;
      return last;
    }
    // The result owns its connection until it is closed.
    ConnectionPool* pool = pool_.get();
    DriverConn* held = std::move(conn).value().release();
    auto release = [pool, held](bool broken) {
      pool->Put(std::unique_ptr<DriverConn>(held), broken);
    };
    return std::make_unique<Rows>(std::move(driver_rows).value(), std::move(release));
  }
  return Surface(std::move(last));
}

Result<std::unique_ptr<Session>> Database::Reserve() {
  Status last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Result<std::unique_ptr<DriverConn>> conn = pool_->Get(StrategyFor(attempt));
    if (!conn.ok()) {
      last = conn.status();
      if (last.is_bad_connection()) continue;
      return last;
    }
    Status checked = (*conn)->Ping();
    if (checked.is_bad_connection()) {
      last = std::move(checked);
      continue;
    }
    if (!checked.ok()) return checked;
    ConnectionPool* pool = pool_.get();
    return std::make_unique<Session>(
        std::move(conn).value(),
        [pool](std::unique_ptr<DriverConn> held, bool broken) {
          pool->Put(std::move(held), broken);
        });
  }
  return Surface(std::move(last));
}

}  // namespace rowhaul::sql
