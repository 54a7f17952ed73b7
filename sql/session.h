// One connection taken out of the pool for a run: every query goes to the
// same server session, so a transaction begun on it lasts across them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/status.h"
#include "sql/driver.h"
#include "sql/query_source.h"

namespace rowhaul::sql {

class Session : public QuerySource {
 public:
  // `give_back` receives the connection when the session ends, with whether
  // it broke.
  Session(std::unique_ptr<DriverConn> conn,
          std::function<void(std::unique_ptr<DriverConn>, bool broken)> give_back);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `query` on the session's connection, one result at a time; each
  // result must be closed before the session ends. There
  // is no retry: a new connection would not be in the session's
  // transaction. Once the connection broke, every query fails with
  // "driver: bad connection".
  Result<std::unique_ptr<Rows>> Query(std::string_view query) override;

  // Runs a statement and discards its result.
  Status Exec(std::string_view statement);

 private:
  std::unique_ptr<DriverConn> conn_;
  std::function<void(std::unique_ptr<DriverConn>, bool broken)> give_back_;
  std::mutex mutex_;
  bool busy_ = false;    // guarded by mutex_: a result holds the connection
  bool broken_ = false;  // guarded by mutex_
};

}  // namespace rowhaul::sql
