// Client settings: raw texts by key, and the typed values the client uses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rowhaul::dm {

// Setting texts keyed by the setting name in lower case ("timezone").
using SettingMap = std::map<std::string, std::string>;

enum class ColumnNameCase { kAsReported, kUpper, kLower };

struct DmSettings {
  std::string user;
  std::string password;
  std::optional<std::string> schema;
  std::optional<std::string> language;
  int time_zone_minutes = 0;  // east of UTC
  ColumnNameCase column_name_case = ColumnNameCase::kAsReported;
  bool login_encrypt = true;
  bool auto_commit = true;
  int connect_timeout_ms = 5000;
  int socket_timeout_ms = 0;
  int query_timeout_ms = 0;  // set by the command line only
  bool native_values = false;  // set by the command line only: exact types
  int session_timeout_ms = 0;
  int compress = 0;
  int compatible_mode = 0;
  bool escape_process = false;
  bool rs_cache = false;
  int do_switch = 1;
  bool driver_reconnect = false;
  int switch_times = 1;
  int switch_interval_ms = 1000;
  int log_level = 0;
  bool stat_enable = false;
  bool os_auth = false;
  std::string address_remap;
  std::string user_remap;
};

// A decimal integer inside [min, max], else `fallback`.
int IntSetting(std::string_view text, int min, int max, int fallback);

// 1/t/T/true/True/TRUE or 0/f/F/false/False/FALSE, else `fallback`.
bool BoolSetting(std::string_view text, bool fallback);

// The typed settings from merged texts; `machine_offset_minutes` is the
// default time zone. User and password are filled in by the caller.
DmSettings ResolveSettings(const SettingMap& merged, int machine_offset_minutes);

// The machine's current offset from UTC in minutes.
int MachineUtcOffsetMinutes();

}  // namespace rowhaul::dm
