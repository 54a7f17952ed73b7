#include "sql/driver_registry.h"

#include <map>
#include <mutex>

namespace rowhaul::sql {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Driver>, std::less<>> drivers;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // never destroyed: used until exit
  return *registry;
}

}  // namespace

void RegisterDriver(std::string name, std::shared_ptr<Driver> driver) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  registry.drivers[std::move(name)] = std::move(driver);
}

std::shared_ptr<Driver> LookupDriver(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.drivers.find(name);
  return it == registry.drivers.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Driver>> RegisteredDrivers() {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<std::shared_ptr<Driver>> drivers;
  for (const auto& [name, driver] : registry.drivers) drivers.push_back(driver);
  return drivers;
}

}  // namespace rowhaul::sql
