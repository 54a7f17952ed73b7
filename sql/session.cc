#include "sql/session.h"

#include "sql/connection_pool.h"

namespace rowhaul::sql {

Session::Session(std::unique_ptr<DriverConn> conn,
                 std::function<void(std::unique_ptr<DriverConn>, bool broken)> give_back)
    : conn_(std::move(conn)), give_back_(std::move(give_back)) {}

Session::~Session() {
  // A result left open by a stopped copy still needs the connection;
  // closing it would first read the rest, so both are left to the process
  // end.
  if (busy_) {
    (void)conn_.release();
    return;
  }
  if (give_back_) give_back_(std::move(conn_), broken_);
}

Result<std::unique_ptr<Rows>> Session::Query(std::string_view query) {
  {
    std::lock_guard lock(mutex_);
    if (broken_) return Status::BadConnection(kBadConnectionText);
    if (busy_) return Status::Error("sql: the session's connection is busy with a result");
    busy_ = true;
  }
  Result<std::unique_ptr<DriverRows>> driver_rows = conn_->Query(query);
  if (!driver_rows.ok()) {
    std::lock_guard lock(mutex_);
    busy_ = false;
    if (driver_rows.status().is_bad_connection()) {
      broken_ = true;
      return Status::BadConnection(kBadConnectionText);
    }
    return driver_rows.status();
  }
  // The result gives the connection back to the session, not to the pool.
  auto release = [this](bool broken) {
    std::lock_guard lock(mutex_);
    busy_ = false;
    broken_ = broken_ || broken;
  };
  return std::make_unique<Rows>(std::move(driver_rows).value(), std::move(release));
}

Status Session::Exec(std::string_view statement) {
  Result<std::unique_ptr<Rows>> rows = Query(statement);
  if (!rows.ok()) return rows.status();
  while ((*rows)->Next()) {
  }
  return (*rows)->Error();
}

}  // namespace rowhaul::sql
