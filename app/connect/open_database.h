// Opening the run's database handle: the files the connection names
// checked, the driver's connection string, open and ping.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "sql/connection_descriptor.h"
#include "sql/database.h"
#include "sql/driver.h"

namespace rowhaul::app {

// Checks the files and socket of `options` (connection_files.h), has the
// driver build its connection string from `descriptor`, opens the handle
// and pings it. An unknown driver fails with the access layer's message.
Result<std::unique_ptr<sql::Database>> OpenDatabase(
    std::string_view driver_name, const sql::ConnectionDescriptor& descriptor,
    const sql::OpenOptions& options = {});

}  // namespace rowhaul::app
