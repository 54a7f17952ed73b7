// TLS for the MySQL backend through Connector/C's own options: setting them
// up from the database-neutral settings, describing the secured channel,
// and explaining a handshake or login that failed in words a user can act
// on.
#pragma once

#include <string>
#include <string_view>

#include "backends/mysql/tls_gate.h"
#include "base/status.h"
#include "sql/tls_settings.h"

struct st_mysql;

namespace rowhaul::mysql {

// Sets the handle's TLS options for `tls`, and the gate as the first login
// method whenever TLS is asked for. The authority and revocation files are
// given only to the modes that check the certificate, because Connector/C
// checks the chain whenever an authority is named. Fails when a mode that
// must not fall back to plain text has no gate to hold it.
Status ApplyTlsSettings(st_mysql* mysql, const sql::TlsSettings& tls);

// "connected to ADDRESS over TLSv1.3, cipher NAME (what was checked)", or
// "... without TLS: the server offers none".
std::string ChannelLine(const sql::TlsSettings& tls, std::string_view address,
                        std::string_view version, std::string_view cipher);

// The error of a login that failed while TLS was asked for: `login_error`
// (what the login reported) unless the gate refused the server or the
// handshake failed, which are explained; a failure after the handshake
// says which TLS version and cipher the connection used.
Status ExplainTlsFailure(Status login_error, const sql::TlsSettings& tls,
                         const TlsGateReport& gate, std::string_view host,
                         std::string_view address);

// A login lost right after a TLS handshake with a client certificate: how
// a TLS 1.3 server refuses a certificate it does not trust.
Status ClientCertificateRefused(const sql::TlsSettings& tls, std::string_view address);

}  // namespace rowhaul::mysql
