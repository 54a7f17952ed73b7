// Every backend this build has, for the entry point to register at start-up:
// adding a backend touches this pair and its own folder, nothing above.
#pragma once

namespace rowhaul::backends {

// Registers each backend under its driver name ("mysql", "dm").
void RegisterAllDrivers();

}  // namespace rowhaul::backends
