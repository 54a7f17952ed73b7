// The first step of every login that asks for TLS. Connector/C on its own
// either falls back to plain text when the server offers no TLS, or refuses
// to connect unless the certificate checks out, so that a mode which needs
// TLS but checks no certificate (REQUIRED) has no setting. The gate is an
// authentication method of ours that runs first: it stops the login before
// anything is sent when the server's greeting offers no TLS, and otherwise
// sends an empty answer once the channel is secured, so that the server
// names the account's own method, which Connector/C then runs over TLS.
#pragma once

#include <string>

namespace rowhaul::mysql {

// The gate's method name, for MYSQL_DEFAULT_AUTH and the allowed-methods
// list; empty when it could not be installed. Call after mysql_library_init.
const std::string& InstallTlsGate();

// What the gate saw during the last login on this thread. Logins run on the
// thread that calls Connection::Open.
struct TlsGateReport {
  bool reached = false;  // the gate ran: the server's greeting was read
  bool refused = false;  // it stopped the login for want of TLS
  std::string version;   // such as "TLSv1.3"; empty without TLS
  std::string cipher;
};

// Readies the gate for the next login on this thread; with `require_tls`
// it refuses a server that offers no TLS.
void ArmTlsGate(bool require_tls);
const TlsGateReport& LastTlsGateReport();

}  // namespace rowhaul::mysql
