// The DM backend: the DM client layer over ODBC.
#pragma once

namespace rowhaul::dm {

// The command-line option that names the DM client's installation directory.
inline constexpr char kDmHomeSetting[] = "DM_HOME";

// Registers the backend under the driver name "dm". DM_HOME arrives with the
// handle's open options.
void RegisterDmDriver();

}  // namespace rowhaul::dm
