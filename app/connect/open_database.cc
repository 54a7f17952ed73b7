#include "app/connect/open_database.h"

#include "app/connect/connection_string.h"
#include "app/connect/server_wait.h"

namespace rowhaul::app {

std::string SchemaStatement(std::string_view database) {
  std::string statement = "SET schema \"";
  for (char c : database) {
    if (c == '"') statement.push_back('"');
    statement.push_back(c);
  }
  statement.push_back('"');
  return statement;
}

Result<std::unique_ptr<sql::Database>> OpenDatabase(std::string_view driver_name,
                                                    std::string_view descriptor_text,
                                                    const OpenSettings& settings) {
  ConnectionDescriptor descriptor = ParseConnectionDescriptor(descriptor_text);
  if (!descriptor.has_password) {
    Result<std::optional<std::string>> password = ResolvePassword(settings.password);
    if (!password.ok()) return password.status();
    if (*password) descriptor.password = std::move(**password);
  }
  Result<std::unique_ptr<sql::Database>> db =
      sql::Database::Open(driver_name, BuildConnectionString(driver_name, descriptor),
                          settings.connection);
  if (!db.ok()) return db;
  ServerWait wait(settings.connection.timeout);
  wait.Start();
  ROWHAUL_RETURN_IF_ERROR(wait.Explain((*db)->Ping(), "connecting"));
  if (driver_name == "dm") {
    // Its outcome does not matter; a result is closed unread at once so that
    // its connection goes back to the pool for the first copy.
    Result<std::unique_ptr<sql::Rows>> rows = (*db)->Query(SchemaStatement(descriptor.database));
    if (rows.ok()) (*rows)->Close();
  }
  return db;
}

}  // namespace rowhaul::app
