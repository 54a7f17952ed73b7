// Opening the run's database handle: the driver's connection string, open,
// ping, and the statements the driver runs on a handle just opened.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "sql/connection_descriptor.h"
#include "sql/database.h"
#include "sql/driver.h"

namespace rowhaul::app {

// Has the driver build its connection string from `descriptor`, opens the
// handle and pings it, then issues the driver's setup statements, ignoring
// their outcome. An unknown driver fails with the access layer's message.
Result<std::unique_ptr<sql::Database>> OpenDatabase(
    std::string_view driver_name, const sql::ConnectionDescriptor& descriptor,
    const sql::OpenOptions& options = {});

}  // namespace rowhaul::app
