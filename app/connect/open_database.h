// Opening the run's database handle: connection string, open, ping, and for
// DM the schema selection.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/connect/password_source.h"
#include "base/status.h"
#include "sql/database.h"

namespace rowhaul::app {

// SET schema "NAME" with each double quote in `database` doubled, so that
// the value can only name a schema.
std::string SchemaStatement(std::string_view database);

// What the command line adds to the connection descriptor.
struct OpenSettings {
  PasswordFallback password;  // used only when the descriptor has no password
  sql::OpenOptions connection;
};

// Builds the connection string from `descriptor`, opens the handle and
// pings it. For driver "dm" then issues the schema statement, ignoring its
// outcome.
Result<std::unique_ptr<sql::Database>> OpenDatabase(std::string_view driver_name,
                                                    std::string_view descriptor,
                                                    const OpenSettings& settings = {});

}  // namespace rowhaul::app
