#include "backends/mysql/tls_setup.h"

#include <mysql.h>

#include <optional>

#include "base/quote.h"

namespace rowhaul::mysql {
namespace {

using sql::TlsMode;

bool ChecksChain(TlsMode mode) {
  return mode == TlsMode::kVerifyCa || mode == TlsMode::kVerifyIdentity;
}

// Sets a TLS option, or says which one the client library did not take: a
// protection asked for is never left off without a word.
Status SetOption(MYSQL* mysql, mysql_option option, std::string_view name,
                 const void* value) {
  if (mysql_optionsv(mysql, option, value) == 0) return Status::Ok();
  return Status::Error("tls: the client library did not take the option " +
                       std::string(name) +
                       ", so the connection could not be secured as asked; no connection "
                       "was made");
}

Status SetText(MYSQL* mysql, mysql_option option, std::string_view name,
               const std::string& value) {
  if (value.empty()) return Status::Ok();
  return SetOption(mysql, option, name, value.c_str());
}

std::string CheckedText(TlsMode mode) {
  switch (mode) {
    case TlsMode::kVerifyIdentity:
      return "the server's certificate and host name checked";
    case TlsMode::kVerifyCa:
      return "the server's certificate checked, its host name not";
    default:
      return "the server's certificate not checked";
  }
}

// Connector/C's handshake failures read "TLS/SSL error: REASON".
constexpr std::string_view kTlsErrorPrefix = "TLS/SSL error: ";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A handshake failure in the user's terms: what is wrong and what to do.
struct Diagnosis {
  std::string what;  // empty: the reason speaks for itself
  std::string action;
  bool reason_misleads = false;  // the library's reason is not why it failed
};

constexpr std::string_view kClientCertificateAction =
    "a server takes only client certificates signed by an authority it trusts (its "
    "ssl-ca), within their validity";

// The server's TLS alerts about the client's own certificate, or a
// certificate reason where the server's certificate is not checked (the
// client library then reports its own unenforced finding on the server's
// chain, while the server refused the client's certificate).
std::optional<Diagnosis> DiagnoseClientCertificate(std::string_view reason,
                                                   const sql::TlsSettings& tls) {
  const bool alert = Contains(reason, "alert");
  if (alert && Contains(reason, "certificate required") && tls.cert.empty()) {
    return Diagnosis{"the server asks for a client certificate",
                     "give one with --ssl-cert and --ssl-key"};
  }
  if (tls.cert.empty()) return std::nullopt;
  const std::string what = "the server refused the client certificate " + Quote(tls.cert);
  if (alert && (Contains(reason, "unknown ca") || Contains(reason, "certificate"))) {
    return Diagnosis{what, std::string(kClientCertificateAction)};
  }
  if (!ChecksChain(tls.mode) && Contains(reason, "certificate")) {
    return Diagnosis{what, std::string(kClientCertificateAction), true};
  }
  return std::nullopt;
}

Diagnosis Diagnose(std::string_view reason, const sql::TlsSettings& tls,
                   std::string_view host) {
  if (std::optional<Diagnosis> client = DiagnoseClientCertificate(reason, tls)) {
    return *client;
  }
  if (Contains(reason, "certificate has expired")) {
    return {"the server's certificate has expired",
            "the server needs a renewed certificate"};
  }
  if (Contains(reason, "certificate is not yet valid")) {
    return {"the server's certificate is not valid yet",
            "check the clocks of both machines"};
  }
  if (Contains(reason, "certificate revoked")) {
    return {"the server's certificate is revoked", "it is listed in --ssl-crl"};
  }
  if (Contains(reason, "self-signed certificate") ||
      Contains(reason, "issuer certificate") ||
      Contains(reason, "unable to verify the first certificate")) {
    return {
        "the server's certificate is not signed by an authority in --ssl-ca or "
        "--ssl-capath",
        "name the authority that issued it"};
  }
  if (Contains(reason, "Validation of SSL server certificate failed") &&
      tls.mode == TlsMode::kVerifyIdentity) {
    return {"the server's certificate does not name the host " +
                Quote(host.empty() ? "localhost" : host),
            "connect by a name the certificate holds, or use --ssl-mode=VERIFY_CA to "
            "check the "
            "certificate but not the name"};
  }
  return {};
}

}  // namespace

Status ApplyTlsSettings(MYSQL* mysql, const sql::TlsSettings& tls) {
  if (tls.mode == TlsMode::kDisabled) return Status::Ok();
  const my_bool on = 1;
  // Asks for TLS without letting Connector/C refuse a plain server itself;
  // the gate decides that, before anything is sent.
  ROWHAUL_RETURN_IF_ERROR(
      SetOption(mysql, MYSQL_OPT_SSL_ENFORCE, "MYSQL_OPT_SSL_ENFORCE", &on));
  ROWHAUL_RETURN_IF_ERROR(
      SetText(mysql, MYSQL_OPT_SSL_CERT, "MYSQL_OPT_SSL_CERT", tls.cert));
  ROWHAUL_RETURN_IF_ERROR(
      SetText(mysql, MYSQL_OPT_SSL_KEY, "MYSQL_OPT_SSL_KEY", tls.key));
  ROWHAUL_RETURN_IF_ERROR(
      SetText(mysql, MYSQL_OPT_SSL_CIPHER, "MYSQL_OPT_SSL_CIPHER", tls.cipher));
  ROWHAUL_RETURN_IF_ERROR(
      SetText(mysql, MARIADB_OPT_TLS_VERSION, "MARIADB_OPT_TLS_VERSION", tls.versions));
  if (ChecksChain(tls.mode)) {
    ROWHAUL_RETURN_IF_ERROR(SetText(mysql, MYSQL_OPT_SSL_CA, "MYSQL_OPT_SSL_CA", tls.ca));
    ROWHAUL_RETURN_IF_ERROR(
        SetText(mysql, MYSQL_OPT_SSL_CAPATH, "MYSQL_OPT_SSL_CAPATH", tls.ca_path));
    ROWHAUL_RETURN_IF_ERROR(
        SetText(mysql, MYSQL_OPT_SSL_CRL, "MYSQL_OPT_SSL_CRL", tls.crl));
  }
  if (tls.mode == TlsMode::kVerifyIdentity) {
    ROWHAUL_RETURN_IF_ERROR(SetOption(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT,
                                      "MYSQL_OPT_SSL_VERIFY_SERVER_CERT", &on));
  }
  const std::string& gate = InstallTlsGate();
  if (!gate.empty()) {
    return SetOption(mysql, MYSQL_DEFAULT_AUTH, "MYSQL_DEFAULT_AUTH", gate.c_str());
  }
  // VERIFY_IDENTITY is held by Connector/C itself, which then refuses a
  // server without TLS before sending anything.
  if (tls.mode == TlsMode::kRequired || tls.mode == TlsMode::kVerifyCa) {
    return Status::Error(
        "tls: the client library did not take the login step that keeps a connection from "
        "falling back to plain text, so the TLS mode " +
        std::string(sql::TlsModeName(tls.mode)) + " cannot be kept");
  }
  return Status::Ok();
}

std::string ChannelLine(const sql::TlsSettings& tls, std::string_view address,
                        std::string_view version, std::string_view cipher) {
  const std::string where = "connected to " + std::string(address);
  if (cipher.empty()) return where + " without TLS: the server offers none";
  return where + " over " + std::string(version.empty() ? "TLS" : version) + ", cipher " +
         std::string(cipher) + " (" + CheckedText(tls.mode) + ")";
}

Status ExplainTlsFailure(Status login_error, const sql::TlsSettings& tls,
                         const TlsGateReport& gate, std::string_view host,
                         std::string_view address) {
  const std::string& message = login_error.message();
  const std::string mode(sql::TlsModeName(tls.mode));
  if (gate.refused ||
      Contains(message, "SSL is required, but the server does not support it")) {
    return Status::Error("tls: the server at " + std::string(address) +
                         " does not offer TLS, and the TLS mode " + mode +
                         " never falls back to a plain connection");
  }
  if (message.starts_with(kTlsErrorPrefix)) {
    const std::string_view reason =
        std::string_view(message).substr(kTlsErrorPrefix.size());
    const std::string prefix =
        "tls: handshake with " + std::string(address) + " failed: ";
    const Diagnosis diagnosis = Diagnose(reason, tls, host);
    if (diagnosis.what.empty()) return Status::Error(prefix + std::string(reason));
    if (diagnosis.reason_misleads) {
      return Status::Error(prefix + diagnosis.what + "; " + diagnosis.action);
    }
    return Status::Error(prefix + diagnosis.what + " (" + std::string(reason) + "); " +
                         diagnosis.action);
  }
  if (gate.cipher.empty()) return login_error;
  return Status::Error(message + " (the connection used " +
                       (gate.version.empty() ? std::string("TLS") : gate.version) +
                       ", cipher " + gate.cipher + ", " +
                       (tls.cert.empty()
                            ? "without a client certificate"
                            : "with the client certificate " + Quote(tls.cert)) +
                       ")");
}

Status ClientCertificateRefused(const sql::TlsSettings& tls, std::string_view address) {
  return Status::Error("tls: the server at " + std::string(address) +
                       " refused the client certificate " + Quote(tls.cert) +
                       ": it closed the connection once the TLS handshake was done; " +
                       std::string(kClientCertificateAction));
}

}  // namespace rowhaul::mysql
