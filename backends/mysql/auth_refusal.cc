#include "backends/mysql/auth_refusal.h"

#include <mysql.h>
#include <mysql/plugin_auth.h>

#include <cstdarg>
#include <cstddef>

namespace rowhaul::mysql {
namespace {

constexpr const char* kClearTextMethod = "mysql_clear_password";

// The client authentication plugin descriptor as the plugin API lays it out.
// Declared here because the installed mysql/client_plugin.h includes a
// header (ma_compress.h) that the development package does not ship.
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
constexpr int kAuthenticationPluginType = 2;
constexpr unsigned int kAuthenticationPluginInterface = 0x0100;

thread_local std::string refused_method;

// Sends nothing, so the password never leaves in clear text.
int RefuseClearText(MYSQL_PLUGIN_VIO*, MYSQL*) {
  refused_method = kClearTextMethod;
  return CR_ERROR;
}

AuthPlugin clear_text_refusal = {kAuthenticationPluginType,
                                 kAuthenticationPluginInterface,
                                 kClearTextMethod,
                                 "rowhaul",
                                 "refuses the clear-text password method",
                                 {1, 0, 0},
                                 "GPL",
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 RefuseClearText};

}  // namespace

const std::string& InstallClearTextRefusal() {
  static const std::string allowed_name = [] {
    MYSQL* registry = mysql_init(nullptr);
    if (registry == nullptr) return std::string();
    // Registering a name Connector/C already knows returns its own plugin.
    st_mysql_client_plugin* installed = mysql_client_register_plugin(
        registry, reinterpret_cast<st_mysql_client_plugin*>(&clear_text_refusal));
    mysql_close(registry);
    const bool ours =
        installed == reinterpret_cast<st_mysql_client_plugin*>(&clear_text_refusal);
    return ours ? std::string(kClearTextMethod) : std::string();
  }();
  return allowed_name;
}

void ClearRefusedMethod() { refused_method.clear(); }

const std::string& RefusedMethod() { return refused_method; }

}  // namespace rowhaul::mysql
