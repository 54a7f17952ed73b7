/*
 * Turns a descriptor and options into a database handle that has answered a ping. The steps run
 * from local to remote, so a problem with a named file is reported before the driver is looked up
 * or a server contacted.
 */
#include "app/connect/open_database.h"

#include "app/connect/connection_files.h"
#include "app/connect/server_wait.h"
#include "sql/driver_registry.h"

namespace rowhaul::app {

Result<std::unique_ptr<sql::Database>> OpenDatabase(
    std::string_view driver_name, const sql::ConnectionDescriptor& descriptor,
    const sql::OpenOptions& options) {
  ROWHAUL_RETURN_IF_ERROR(CheckConnectionFiles(options));
  const std::shared_ptr<sql::Driver> driver = sql::LookupDriver(driver_name);
  // Without a driver the handle's open reports the unknown name.
  const std::string dsn = driver != nullptr ? driver->ConnectionString(descriptor) : "";
  Result<std::unique_ptr<sql::Database>> db =
      sql::Database::Open(driver_name, dsn, options);
  if (!db.ok()) return db;
  // Started right before the ping, so only the ping counts towards the wait that Explain
  // describes.
  ServerWait wait(options.timeout);
  wait.Start();
  ROWHAUL_RETURN_IF_ERROR(wait.Explain((*db)->Ping(), "connecting"));
  return db;
}

}  // namespace rowhaul::app
