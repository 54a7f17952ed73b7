// The process-wide table from driver name to backend. Backends are registered
// explicitly at start-up, before the options are parsed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/driver.h"

namespace rowhaul::sql {

// Registers `driver` under `name`; a later registration of the same name
// replaces the earlier one.
void RegisterDriver(std::string name, std::shared_ptr<Driver> driver);

// Exact, case-sensitive lookup; null when no driver has that name.
std::shared_ptr<Driver> LookupDriver(std::string_view name);

// Every registered driver, in the order of their names.
std::vector<std::shared_ptr<Driver>> RegisteredDrivers();

}  // namespace rowhaul::sql
