// The DM backend: the DM client layer over ODBC.
#pragma once

namespace rowhaul::dm {

// Registers the backend under the driver name "dm". The DM client's
// installation directory (DM_HOME) arrives with the handle's open options.
void RegisterDmDriver();

}  // namespace rowhaul::dm
