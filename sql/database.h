// The database handle: a pool of connections through one backend, with the
// retry rule for broken connections.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "sql/driver.h"
#include "sql/query_source.h"
#include "sql/rows.h"
#include "sql/session.h"

namespace rowhaul::sql {

class ConnectionPool;

class Database : public QuerySource {
 public:
  // Looks up the driver and lets it check the connection string; makes no
  // connection. Unknown names fail with
  // `sql: unknown driver "NAME" (forgotten import?)`.
  static Result<std::unique_ptr<Database>> Open(std::string_view driver_name,
                                               std::string_view dsn,
                                               const OpenOptions& options = {});
  ~Database() override;

  // Takes (or makes) a connection, checks it once and returns it to the pool.
  Status Ping();

  // Runs a query without arguments. The result holds its connection until it
  // is closed. Broken connections are retried: twice on a pooled or new
  // connection, a third time on a new one, then "driver: bad connection".
  Result<std::unique_ptr<Rows>> Query(std::string_view query) override;

  // Takes a connection (pooled or new, checked with the retry rule) out of
  // the pool for a session of several queries; it goes back when the
  // session ends. The handle must outlive the session.
  Result<std::unique_ptr<Session>> Reserve();

 private:
  explicit Database(std::unique_ptr<ConnectionPool> pool);
  std::unique_ptr<ConnectionPool> pool_;
};

}  // namespace rowhaul::sql
