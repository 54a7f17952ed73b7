// What Open makes of a connection string: the address list to try and the
// merged client settings.
#pragma once

#include <string_view>
#include <vector>

#include "backends/dm/dm_address.h"
#include "backends/dm/dm_config_file.h"
#include "backends/dm/dm_settings.h"
#include "base/status.h"

namespace rowhaul::dm {

struct ConnectOptions {
  std::vector<Address> addresses;
  DmSettings settings;
  // The schema the connection string's path names, selected on every
  // connection after the `schema` setting; empty: the login's own.
  std::string database;
};

// Reads `dsn`: the URL, then the configuration file (`svcConfPath` or
// `system_config_path`) into the process-wide `tables`, then resolves the
// address and merges the settings (string over service section over global).
// Sets the message language when the file or the string names one.
Result<ConnectOptions> ReadConnectOptions(std::string_view dsn, ConfigTables& tables,
                                          const std::string& system_config_path,
                                          int machine_offset_minutes);

}  // namespace rowhaul::dm
