// The DM configuration file and the settings resolved from it. Any text reads
// without harm and resolves to settings inside their ranges; a setting written
// back in plain form reads to the same value.
#include <string>

#include "backends/dm/dm_config_file.h"
#include "backends/dm/dm_settings.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace rowhaul::dm;

void CheckResolved(const SettingMap& merged) {
  const DmSettings settings = ResolveSettings(merged, 0);
  FUZZ_CHECK(settings.connect_timeout_ms >= 0 && settings.socket_timeout_ms >= 0);
  FUZZ_CHECK(settings.time_zone_minutes > -24 * 60 && settings.time_zone_minutes < 24 * 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  ConfigTables tables;
  ReadConfigText(text, tables);
  CheckResolved(tables.global);
  for (const auto& [name, service] : tables.services) {
    SettingMap merged = tables.global;
    for (const auto& [key, value] : service.settings) merged[key] = value;
    CheckResolved(merged);
  }

  const int parsed = IntSetting(text, -1000, 1000, 7777);
  FUZZ_CHECK(parsed == 7777 || (parsed >= -1000 && parsed <= 1000));
  if (parsed != 7777) FUZZ_CHECK(IntSetting(std::to_string(parsed), -1000, 1000, 7777) == parsed);
  const bool yes = BoolSetting(text, true), no = BoolSetting(text, false);
  if (yes == no) FUZZ_CHECK(BoolSetting(yes ? "true" : "false", !yes) == yes);
  return 0;
}
