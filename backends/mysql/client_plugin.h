// The client authentication plugin descriptor as Connector/C's plugin API
// lays it out, for the backend's own plugins. Declared here because the
// installed mysql/client_plugin.h includes a header (ma_compress.h) that the
// development package does not ship.
#pragma once

#include <mysql.h>
#include <mysql/plugin_auth.h>

#include <cstdarg>
#include <cstddef>
#include <string>

namespace rowhaul::mysql {

struct AuthPlugin {
  int type;
  unsigned int interface_version;
  const char* name;
  const char* author;
  const char* desc;
  unsigned int version[3];
  const char* license;
  void* mysql_api;
  int (*init)(char*, size_t, int, va_list);
  int (*deinit)();
  int (*options)(const char*, const void*);
  int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};
inline constexpr int kAuthenticationPluginType = 2;
inline constexpr unsigned int kAuthenticationPluginInterface = 0x0100;

// An authentication plugin for `name` that runs `authenticate`.
inline AuthPlugin MakeAuthPlugin(const char* name, const char* description,
                                 int (*authenticate)(MYSQL_PLUGIN_VIO*, MYSQL*)) {
  return {kAuthenticationPluginType,
          kAuthenticationPluginInterface,
          name,
          "rowhaul",
          description,
          {1, 0, 0},
          "GPL",
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          authenticate};
}

// Puts `plugin` into Connector/C's process-wide registry; true when the
// registry now holds it under its name (registering a name Connector/C
// already knows returns Connector/C's own plugin instead).
bool RegisterAuthPlugin(AuthPlugin& plugin);

}  // namespace rowhaul::mysql
