// How a connection is to be secured with TLS, in the spelling of the MySQL 8
// clients' --ssl-mode and the file options beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rowhaul::sql {

enum class TlsMode {
  kDisabled,        // plain, even if the server offers TLS
  kPreferred,       // TLS when the server offers it, else plain
  kRequired,        // TLS or no connection; the certificate is not checked
  kVerifyCa,        // and the certificate chain ends at a trusted authority
  kVerifyIdentity,  // and the certificate names the host connected to
};

struct TlsSettings {
  TlsMode mode = TlsMode::kDisabled;
  std::string ca;        // file of trusted authorities
  std::string ca_path;   // directory of trusted authorities
  std::string cert;      // the client's certificate
  std::string key;       // its private key
  std::string crl;       // file of revoked certificates
  std::string cipher;    // cipher list
  std::string versions;  // protocol versions, such as "TLSv1.2,TLSv1.3"
};

// "DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA" or "VERIFY_IDENTITY".
std::string_view TlsModeName(TlsMode mode);

// The mode a name spells, in any letter case; nullopt for other names.
std::optional<TlsMode> TlsModeFromName(std::string_view name);

// True for the modes that never continue without TLS.
inline bool RequiresTls(TlsMode mode) {
  return mode == TlsMode::kRequired || mode == TlsMode::kVerifyCa ||
         mode == TlsMode::kVerifyIdentity;
}

}  // namespace rowhaul::sql
