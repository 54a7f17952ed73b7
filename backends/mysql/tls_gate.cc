#include "backends/mysql/tls_gate.h"

#include "backends/mysql/client_plugin.h"

namespace rowhaul::mysql {
namespace {

constexpr const char* kGateMethod = "rowhaul_tls_gate";

thread_local bool require_tls = false;
thread_local TlsGateReport report;

const char* InfoText(MYSQL* mysql, mariadb_value what) {
  const char* text = nullptr;
  mariadb_get_infov(mysql, what, &text);
  return text;
}

int PassTlsGate(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  report.reached = true;
  unsigned long server_capabilities = 0;
  mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &server_capabilities);
  if (require_tls && (server_capabilities & CLIENT_SSL) == 0) {
    report.refused = true;
    return CR_ERROR;
  }
  // Writing the first packet makes Connector/C secure the channel, then
  // send the login request with this empty answer.
  // The channel is reported even when the write fails: a TLS 1.3 server
  // that refuses the client's certificate does so right after the handshake.
  static const unsigned char kEmpty[1] = {0};
  const bool written = vio->write_packet(vio, kEmpty, 0) == 0;
  const char* cipher = mysql_get_ssl_cipher(mysql);
  if (cipher != nullptr) {
    report.cipher = cipher;
    if (const char* version = InfoText(mysql, MARIADB_CONNECTION_TLS_VERSION)) {
      report.version = version;
    }
  }
  if (!written) return CR_ERROR;
  if (require_tls && cipher == nullptr) {
    report.refused = true;
    return CR_ERROR;
  }
  // TLS was asked for and the server offers none (PREFERRED): the account's
  // method must know the channel is plain. Connector/C's caching_sha2
  // method reads the TLS request, not the channel, and would send the
  // password itself in plain text.
  if (cipher == nullptr) {
    const my_bool off = 0;
    if (mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &off) != 0) return CR_ERROR;
  }
  return CR_OK;
}

AuthPlugin tls_gate = MakeAuthPlugin(
    kGateMethod, "stops a login that would continue without TLS", PassTlsGate);

}  // namespace

const std::string& InstallTlsGate() {
  static const std::string name =
      RegisterAuthPlugin(tls_gate) ? std::string(kGateMethod) : std::string();
  return name;
}

void ArmTlsGate(bool require) {
  require_tls = require;
  report = TlsGateReport{};
}

const TlsGateReport& LastTlsGateReport() { return report; }

}  // namespace rowhaul::mysql
